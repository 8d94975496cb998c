// The scripted messaging server as a program, for manual runs and window tests:
// "im_server [token port [account id]]" serves on 127.0.0.1 (token channel on the port, 0 for
// any; command channel on the port after it), prints "PORT <token port>" once bound and runs
// until stdin closes. Without an account id the world has two accounts that are each other's
// friends, 10001 (password "pass1") and 10002 ("pass2"), and relays what their clients send
// each other; with one, the older one-account world whose account that id is.
// Lines on stdin: "violations" prints each recorded fault as "VIOLATION <text>" and then "END";
// "requests" prints "REQUESTS <n>"; "sessions" prints "SESSIONS" and the logged-in ids;
// "relay <port>" makes 127.0.0.1:<port> the media relay that 19051 hands out ("OK");
// "silence <ms>" ends a session not heard from for that long, telling its friends it went
// offline (0 never; 60000 at start) ("OK"). Pushes,
// each answered "SENT" (or "NOCLIENT" when no client is there, "BAD" for a line it cannot
// read), go to the client that spoke last, or with the prefix "to <id>" to that user's client:
//   status <reason> <status>             own status (10012)
//   friendstatus <id> <status>           a friend's status (10013)
//   stored <sender id> <text>            a stored message (10122; 1000 is the system)
//   friendnotice <type> <id> <nickname> [text]   a friend-request notice (19001)
//   notice <kind> <text or address>      a server notice (19010; 0 text, 1 web page)
//   register <id> <password> <nickname>  a registration answer (10072)
//   invite <inviter id> <nickname> <room id>      a room invitation (30090)
//   closed                               the server closes (19003)
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "peers/ImServer.h"

namespace {

using kal::test::ImPacket;

// The rest of the line after the words already read, without its leading blank.
std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest;
}

std::optional<ImPacket> Push(const std::string& verb, std::istringstream& in,
                             std::uint32_t addressee) {
    using namespace kal::test;
    std::uint32_t a = 0, b = 0;
    std::string word;
    if (verb == "status" && in >> a >> b) return ImOwnStatusNotice(a, static_cast<std::uint8_t>(b));
    if (verb == "friendstatus" && in >> a >> b)
        return ImFriendStatusNotice(a, static_cast<std::uint8_t>(b));
    if (verb == "stored" && in >> a) return ImStoredMessageAnswer({a, 45000.0, Rest(in)});
    if (verb == "friendnotice" && in >> a >> b >> word) return ImFriendNotice(a, b, word, Rest(in));
    if (verb == "notice" && in >> a) return ImServerNotice(static_cast<std::uint8_t>(a), Rest(in));
    if (verb == "register" && in >> a >> word) {
        std::string nick;
        if (in >> nick) return ImRegisterAnswer(a, word, nick);
    }
    if (verb == "invite" && in >> a >> word >> b) return ImRoomInvitation(a, word, addressee, b);
    if (verb == "closed") return ImServerClosedNotice();
    return std::nullopt;
}

void Answer(const std::string& line, kal::test::ImServer& server) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::optional<std::uint32_t> to;
    if (verb == "to") {
        std::uint32_t id = 0;
        if (!(in >> id >> verb)) {
            std::printf("BAD\n");
            std::fflush(stdout);
            return;
        }
        to = id;
    }
    if (verb == "relay" && !to) {
        unsigned port = 0;
        const bool read = static_cast<bool>(in >> port) && port > 0 && port <= 0xFFFF;
        if (read)
            server.UpdateWorld([port](kal::test::ImWorld& w) {
                w.relayIP = kal::test::ImLoopback();
                w.relayPort = static_cast<std::uint16_t>(port);
            });
        std::printf("%s\n", read ? "OK" : "BAD");
        std::fflush(stdout);
        return;
    }
    if (verb == "silence" && !to) {
        unsigned ms = 0;
        const bool read = static_cast<bool>(in >> ms);
        if (read) server.UpdateWorld([ms](kal::test::ImWorld& w) { w.sessionSilenceMs = ms; });
        std::printf("%s\n", read ? "OK" : "BAD");
        std::fflush(stdout);
        return;
    }
    if (verb != "violations" && verb != "requests" && verb != "sessions" && !verb.empty()) {
        const auto packet = Push(verb, in, to.value_or(server.World().account.UserID));
        const bool sent =
            packet && (to ? server.SendCommandTo(*to, *packet) : server.SendCommand(*packet));
        std::printf("%s\n", !packet ? "BAD" : sent ? "SENT" : "NOCLIENT");
        std::fflush(stdout);
        return;
    }
    if (line == "violations") {
        for (const auto& v : server.Violations()) std::printf("VIOLATION %s\n", v.c_str());
        std::printf("END\n");
    } else if (line == "requests") {
        std::printf("REQUESTS %zu\n", server.Requests().size());
    } else if (line == "sessions") {
        std::printf("SESSIONS");
        for (const std::uint32_t id : server.LoggedInUsers()) std::printf(" %u", id);
        std::printf("\n");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const auto port =
        argc >= 2 ? static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10)) : 0;
    kal::test::ImWorld world = kal::test::TwoAccountImWorld();
    // A client whose program ended goes offline for its friends after three missed heartbeats.
    world.sessionSilenceMs = 60000;
    if (argc >= 3) {
        world = kal::test::DefaultImWorld();
        world.account.UserID = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    }

    try {
        kal::test::ImServer server(std::move(world), static_cast<std::uint16_t>(port));
        std::printf("PORT %u\n", server.TokenPort());
        std::fflush(stdout);

        std::string line;
        char c = 0;
        while (::read(0, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            Answer(line, server);
            line.clear();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "im_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
