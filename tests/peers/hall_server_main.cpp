// The scripted hall server as a program, for trying 88vox by hand and for tests that start it:
//   hall_server [--keys <Keys.ini>] [--ip 127.0.0.n] [--page <file>] [hall port [room1 room2
//   room3]]
// serves on 127.0.0.1 (or the address given) with the packet key of the Keys.ini given (by
// default the one beside 88vox in ../bin), the hall page from the file given (by default the
// page of HallPage.h), prints "PORTS <hall> <room1> <room2> <room3>" once
// bound and runs until stdin closes. The hall page (HallPage.h) is served on a free port of
// 127.0.0.1, and 11000 hands out its address; the site's community and registration pages
// beside it. Lines on stdin, each answered:
//   site                "SITE <community page> <registration page>", the site's addresses
//   violations          each recorded fault as "VIOLATION <text>", then "END"
//   requests            "REQUESTS <n>", then "REQUEST <code> <port kind> <size>" each, "END"
//   silent on|off       stop or resume answering ("OK")
//   wrongport on|off    answer from a spare port ("OK")
//   register <result> [new id]   how 10001 is answered from now on ("OK")
//   pages               each hall page request as "PAGE <request line>", then "END"
//   hostile <code>      the hostile datagrams for that code to the last client ("SENT"/"NOCLIENT")
//   media <id> <value>  the media value that 11000 hands the user of that id ("OK")
//   relay <port>        the media relay on 127.0.0.1 (or the address given) at that port, as
//                       11107, 8033 and 20122 name it from now on ("OK")
// The room lines serve room 205 (and any other room id entered) with two members already there,
// 50001 on the first public microphone and 50002; ChatKAL's users 10001 and 10002 enter under
// their own names. Account 20205 (password "owner205", the only one checked) owns room 205 and
// enters it with every right; room 206 is empty, on the third line. Lines about the room:
//   members             "MEMBER <id> <room> <client 0|1> <microphone type>" each, then "END"
//   push <code> <id>    what the room server sends unasked (8000 ... 21101) to that member's
//                       client ("SENT"/"NOCLIENT")
//   roomhostile <id>    the hostile room packets to that member's client ("SENT"/"NOCLIENT")
//   come <id> <nick>    a member enters room 205 (the clients there see him come) ("OK")
//   go <id>             a member leaves ("OK")
//   owner <id>          the account of that id enters from now on as a room owner, with every
//                       right (room settings and dice included) ("OK")
//   gifts, giftshow     see GiftScriptLine (RoomServer.h)
//   chats               each chat message (19012) received, in order, as "CHAT <sender>
//                       <target> <whisper> <auto-reply> <text in UTF-8>", then "END"
// Lines about the loudspeaker and big gifts:
//   loudspeakers        each loudspeaker (81018) received, in order, as "LOUDSPEAKER <sender>
//                       <its 51-byte record in hex> <text in UTF-8>", then "END"
//   biggift <giver> <giver nick> <receiver> <receiver nick> <gift> <count> <gift name> <unit>
//                       a big gift in room 205: 8004 to every client, then 8002 to the room's
//                       ("SENT"/"NOCLIENT")
//   loudspeakerfrom <room> <sender> <nick> <kind> <text>   a member's loudspeaker from another
//                       room, to every client ("SENT"/"NOCLIENT")
//   lastrequest, roomrecord, listed, visitor   see ManageScriptLine (RoomServer.h)
#include <arpa/inet.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/Crypt.h"
#include "peers/HallPage.h"
#include "peers/HallServer.h"
#include "peers/RoomServer.h"
#include "platform/base/Gbk.h"
#include "platform/base/Keys.h"

namespace {

using namespace kal::test;

std::filesystem::path DefaultKeys(const char* argv0) {
    std::error_code ec;
    const auto self = std::filesystem::canonical("/proc/self/exe", ec);
    const auto dir = ec ? std::filesystem::path(argv0).parent_path() : self.parent_path();
    return dir / ".." / "bin" / "Keys.ini";
}

bool Switch(std::istringstream& in, bool& value) {
    std::string word;
    if (!(in >> word) || (word != "on" && word != "off")) return false;
    value = word == "on";
    return true;
}

constexpr std::uint32_t kTryRoom = 205;
// The owner of room 205, for trying the room's management (README): id and password.
constexpr std::uint32_t kOwnerId = 20205;
constexpr char kOwnerPassword[] = "owner205";
constexpr char kOwnerNick[] = "房主小李";

// The room that scripts/try's chat room enters, with a member or two.
RoomWorld TryRooms() {
    RoomWorld world;
    RoomInfoScript room;
    room.id = kTryRoom;
    room.name = "测试房间";
    room.welcome = "欢迎光临，请文明聊天";
    room.linkCaptions[0] = "首页";
    room.linkAddresses[0] = "http://127.0.0.1/";
    room.owner = kOwnerId;
    RoomState& state = world.rooms[kTryRoom];
    state.record = room.Build();
    world.roomTemplate = room;
    RoomInfoScript music = room;
    music.id = 206;
    music.name = "音乐之声";
    music.owner = 0;
    music.portSelector = 3;
    music.description = "好歌大家听";
    world.rooms[206].record = music.Build();
    RoomMember singer;
    singer.record = RoomMemberBuilder(50001).Nick("小美").Coins(5000).Mic(1).Build();
    singer.slot = 0;
    RoomMember host;
    host.record = RoomMemberBuilder(50002).Nick("阿强").Role(RoomMemberBuilder::Owner()).Build();
    state.members = {singer, host};
    world.accounts[10001] = RoomMemberBuilder(10001).Nick("用户一").Coins(1000).Build();
    world.accounts[10002] = RoomMemberBuilder(10002).Nick("用户二").Coins(1000).Build();
    world.accounts[kOwnerId] = RoomMemberBuilder(kOwnerId)
                                   .Nick(kOwnerNick)
                                   .Coins(10000)
                                   .Role(RoomMemberBuilder::Owner())
                                   .Build();
    return world;
}

// The chat messages the room lines received, text as the wire carries it (GBK read as UTF-8).
std::string ChatLines(const RoomServer& server) {
    std::string out;
    for (const HallRequest& r : server.Requests()) {
        const auto& b = r.bytes;
        if (r.code != 19012 || b.size() < 75) continue;
        const auto u32 = [&b](std::size_t at) {
            return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 |
                   std::uint32_t{b[at + 2]} << 16 | std::uint32_t{b[at + 3]} << 24;
        };
        const std::size_t n = std::min<std::size_t>(u32(71), b.size() - 75);
        std::string text = kal::Gbk::ToUtf8(std::string(b.begin() + 75, b.begin() + 75 + n));
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        out += "CHAT " + std::to_string(u32(8)) + " " + std::to_string(u32(26)) + " " +
               std::to_string(b[39]) + " " + std::to_string(b[40]) + " " + text + "\n";
    }
    return out + "END";
}

// The loudspeakers the room lines received: sender, the record in hex, the text.
std::string LoudspeakerLines(const RoomServer& server) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const HallRequest& r : server.Requests()) {
        const auto& b = r.bytes;
        if (r.code != 81018 || b.size() < 118) continue;
        std::string record;
        for (std::size_t i = 63; i < 114; ++i) {
            record += kHex[b[i] >> 4];
            record += kHex[b[i] & 15];
        }
        const std::uint32_t sender = b[8] | b[9] << 8 | b[10] << 16 | std::uint32_t{b[11]} << 24;
        out += "LOUDSPEAKER " + std::to_string(sender) + " " + record + " " +
               kal::Gbk::ToUtf8(std::string(b.begin() + 118, b.end())) + "\n";
    }
    return out + "END";
}

std::string LabaAnswer(RoomServer& server, const std::string& verb, std::istringstream& in) {
    if (verb == "loudspeakers") return LoudspeakerLines(server);
    std::uint32_t room = 0, sender = 0, kind = 0;
    std::string nick, text;
    if (verb == "loudspeakerfrom" && in >> room >> sender >> nick >> kind &&
        std::getline(in >> std::ws, text))
        return server.PushLoudspeaker(room, sender, nick, static_cast<std::uint8_t>(kind), text)
                   ? "SENT"
                   : "NOCLIENT";
    BigGiftScript gift;
    if (verb == "biggift" && in >> gift.giver >> gift.giverNick >> gift.receiver >>
                                 gift.receiverNick >> gift.gift >> gift.count >> gift.giftName >>
                                 gift.unit)
        return server.PushBigGift(kTryRoom, gift) ? "SENT" : "NOCLIENT";
    return "BAD";
}

std::string RoomAnswer(RoomServer& server, const std::string& verb, std::istringstream& in) {
    std::uint32_t id = 0;
    if (verb == "members") {
        std::string out;
        for (const auto& [roomId, room] : server.Rooms().rooms)
            for (const RoomMember& m : room.members)
                out += "MEMBER " + std::to_string(m.Id()) + " " + std::to_string(roomId) + " " +
                       (m.client ? "1 " : "0 ") + std::to_string(RoomUserMicType(m.record)) + "\n";
        return out + "END";
    }
    std::uint32_t code = 0;
    if (verb == "push" && in >> code >> id)
        return server.PushUnasked(code, id) ? "SENT" : "NOCLIENT";
    if (verb == "roomhostile" && in >> id) return server.PushRoomHostile(id) ? "SENT" : "NOCLIENT";
    std::string nick;
    if (verb == "come" && in >> id >> nick) {
        server.AddMember(kTryRoom, RoomMemberBuilder(id).Nick(nick).Build());
        return "OK";
    }
    if (verb == "go" && in >> id) {
        server.RemoveMember(id);
        return "OK";
    }
    if (verb == "owner" && in >> id) {
        server.UpdateRooms([id](RoomWorld& world) {
            const auto listed = world.accounts.find(id);
            const std::string name = listed == world.accounts.end()
                                         ? ""
                                         : kal::Gbk::ToUtf8(RoomUserNick(listed->second));
            world.accounts[id] = RoomMemberBuilder(id)
                                     .Nick(name)
                                     .Coins(1000)
                                     .Role(RoomMemberBuilder::Owner())
                                     .Build();
        });
        return "OK";
    }
    if (verb == "chats") return ChatLines(server);
    // --- gifts ---
    if (auto gifts = GiftScriptLine(server, verb, in)) return *gifts;
    if (verb == "loudspeakers" || verb == "biggift" || verb == "loudspeakerfrom")
        return LabaAnswer(server, verb, in);
    // --- management and notices ---
    if (auto manage = ManageScriptLine(server, verb, in)) return *manage;
    return "BAD";
}

std::string Answer(RoomServer& server, const HallPage& page, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    bool on = false;
    if (verb == "violations") {
        std::string out;
        for (const auto& v : server.Violations()) out += "VIOLATION " + v + "\n";
        return out + "END";
    }
    if (verb == "requests") {
        const auto requests = server.Requests();
        std::string out = "REQUESTS " + std::to_string(requests.size()) + "\n";
        for (const auto& r : requests)
            out += "REQUEST " + std::to_string(r.code) + " " +
                   std::to_string(static_cast<int>(r.at)) + " " + std::to_string(r.bytes.size()) +
                   "\n";
        return out + "END";
    }
    if (verb == "site")
        return "SITE " + page.PageAddress(kCommunityPagePath) + " " +
               page.PageAddress(kRegisterPagePath);
    if (verb == "pages") {
        std::string out;
        for (const QByteArray& request : page.RequestLines())
            out += "PAGE " + request.toStdString() + "\n";
        return out + "END";
    }
    if (verb == "silent" && Switch(in, on)) {
        server.SetSilent(on);
        return "OK";
    }
    if (verb == "wrongport" && Switch(in, on)) {
        server.SetAnswerFromWrongPort(on);
        return "OK";
    }
    std::int32_t result = 0;
    if (verb == "register" && in >> result) {
        std::uint32_t id = 0;
        const bool hasId = static_cast<bool>(in >> id);
        server.UpdateWorld([&](HallWorld& world) {
            world.registerResult = static_cast<std::int16_t>(result);
            if (hasId) world.newUserId = id;
        });
        return "OK";
    }
    std::uint32_t code = 0;
    if (verb == "hostile" && in >> code) {
        if (server.LastClient().second == 0) return "NOCLIENT";
        return server.PushHostile(code) ? "SENT" : "NOCLIENT";
    }
    std::uint32_t id = 0, value = 0;
    if (verb == "media" && in >> id >> value) {
        server.UpdateWorld([&](HallWorld& world) { world.userMediaRegistrations[id] = value; });
        return "OK";
    }
    unsigned port = 0;
    if (verb == "relay" && in >> port && port > 0 && port < 65536) {
        server.UpdateRooms([&](RoomWorld& world) {
            world.relayIp = server.Ip();
            world.relayPort = static_cast<std::uint16_t>(port);
        });
        return "OK";
    }
    return RoomAnswer(server, verb, in);
}

}  // namespace

int main(int argc, char** argv) {
    // The page's web server runs its own event loop on a thread; the application object is
    // only there for Qt's process-wide state.
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path keys = DefaultKeys(argv[0]);
    std::uint32_t ip = HallLoopback();
    std::vector<std::uint16_t> ports;
    QByteArray pageHtml = HallPageHtml();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--keys" && i + 1 < args.size()) {
            keys = args[++i];
        } else if (args[i] == "--page" && i + 1 < args.size()) {
            std::ifstream in(args[++i], std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            if (!in.is_open()) {
                std::fprintf(stderr, "hall_server: cannot read the page %s\n", args[i].c_str());
                return 2;
            }
            pageHtml = QByteArray::fromStdString(text.str());
        } else if (args[i] == "--ip" && i + 1 < args.size()) {
            ip = ::inet_addr(args[++i].c_str());
            if ((::ntohl(ip) >> 24) != 127) {
                std::fprintf(stderr, "hall_server: only 127.0.0.0/8 is served\n");
                return 2;
            }
        } else {
            ports.push_back(static_cast<std::uint16_t>(std::strtoul(args[i].c_str(), nullptr, 10)));
        }
    }
    ports.resize(4, 0);
    try {
        kal::Keys::SetFile(keys);
        const HallPage page(pageHtml);
        HallWorld world;
        world.pageAddress = page.Address();
        world.accounts[kOwnerId] = {kal::TCrypt::MD5Hex(kOwnerPassword), kOwnerNick};
        RoomServer server(TryRooms(), world, {ports[0], ports[1], ports[2], ports[3]}, ip);
        const auto p = server.Ports();
        std::printf("PORTS %u %u %u %u\n", p.hall, p.room1, p.room2, p.room3);
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            std::printf("%s\n", Answer(server, page, line).c_str());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hall_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
