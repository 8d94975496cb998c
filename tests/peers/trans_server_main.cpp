// The scripted transfer server as a program, for the namespace tests and for trying by hand:
//   trans_server [--ip A.B.C.D] [--port PORT] [--seed N] [--drop CHANCE]
// (port 7500, the configuration's default, unless given; 0 takes a free one) prints
// "PORT <port>" and serves until its standard input closes. Lines typed into it:
//   drop <chance>      silent on|off      droptype <type> on|off (e.g. droptype 0x98 on)
//   stats              violations         clear
// "stats" prints one line: "STATS arrivals <n> violations <n> registrations <n> forwarded
// <type>=<n> ... dropped <n>"; "violations" prints "VIOLATIONS <n>", the faults, then "END";
// "clear" forgets the record and prints "CLEARED".
#include <arpa/inet.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "tests/peers/TransServer.h"

namespace {

using kal::test::TransServer;
using kal::test::TransServerKnobs;

void PrintStats(const TransServer& server) {
    const auto s = server.Stats();
    std::cout << "STATS arrivals " << s.arrivals << " violations " << s.violations
              << " registrations " << s.registrations << " forwarded";
    for (const auto& [type, n] : s.forwarded) std::cout << " " << int(type) << "=" << n;
    std::cout << " dropped " << s.dropped;
    // The desktop stream's frames: chunks/requests of each.
    for (const auto& [frame, n] : s.chunksByFrame)
        std::cout << " frame" << frame << "=" << n << "/"
                  << (s.requestsByFrame.contains(frame) ? s.requestsByFrame.at(frame) : 0);
    std::cout << std::endl;
}

void Command(TransServer& server, std::set<int>& droppedTypes, const std::string& line) {
    std::istringstream in(line);
    std::string word, what;
    in >> word;
    if (word == "drop") {
        double p = 0;
        in >> p;
        server.UpdateKnobs([&](TransServerKnobs& k) { k.dropForwarded = p; });
    } else if (word == "silent") {
        in >> what;
        server.UpdateKnobs([&](TransServerKnobs& k) { k.silent = what == "on"; });
    } else if (word == "droptype") {
        std::string state;
        in >> what >> state;
        const int type = static_cast<int>(std::strtol(what.c_str(), nullptr, 0));
        if (state == "on")
            droppedTypes.insert(type);
        else
            droppedTypes.erase(type);
        const std::set<int> types = droppedTypes;
        server.UpdateKnobs([types](TransServerKnobs& k) {
            k.dropRule = [types](std::uint8_t t, const kal::test::TransPacket&) {
                return types.contains(t);
            };
        });
    } else if (word == "chunkloss") {
        double share = 0;
        in >> share;
        server.UpdateKnobs([&](TransServerKnobs& k) { k.dropChunkShare = share; });
    } else if (word == "duplicate") {
        in >> what;
        server.UpdateKnobs([&](TransServerKnobs& k) { k.duplicateChunks = what == "on"; });
    } else if (word == "dropchunk") {
        std::uint32_t frame = 0, index = 0;
        in >> frame >> index;
        server.UpdateKnobs([&](TransServerKnobs& k) { k.dropChunk = std::pair{frame, index}; });
    } else if (word == "stats") {
        PrintStats(server);
    } else if (word == "violations") {
        const auto lines = server.Violations();
        std::cout << "VIOLATIONS " << lines.size() << "\n";
        for (const auto& v : lines) std::cout << v << "\n";
        std::cout << "END" << std::endl;
    } else if (word == "clear") {
        server.ClearRecords();
        std::cout << "CLEARED" << std::endl;
    } else if (!word.empty()) {
        std::cout << "unknown: " << line << std::endl;
    }
}

}  // namespace

// A stand-in server answers this machine (127.0.0.0/8) or the test's network namespaces, whose
// addresses come from the documentation ranges only.
static bool ServedAddress(const std::string& text, std::uint32_t& ip) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    const std::uint32_t host = ntohl(a.s_addr);
    const bool served = host >> 24 == 127 || host >> 8 == 0xC00002 || host >> 8 == 0xC63364 ||
                        host >> 8 == 0xCB0071;
    if (served) ip = a.s_addr;
    return served;
}

int main(int argc, char** argv) {
    TransServerKnobs knobs;
    std::uint16_t port = 7500;
    std::uint32_t ip = TransServer::Loopback();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--port")
            port = static_cast<std::uint16_t>(std::stoi(value));
        else if (flag == "--seed")
            knobs.seed = static_cast<std::uint32_t>(std::stoul(value));
        else if (flag == "--drop")
            knobs.dropForwarded = std::stod(value);
        else if (flag == "--ip" && !ServedAddress(value, ip)) {
            std::cerr << "trans_server: only loopback and the documentation ranges are served\n";
            return 2;
        }
    }
    try {
        TransServer server(knobs, port, ip);
        std::cout << "PORT " << server.Port() << std::endl;
        std::set<int> droppedTypes;
        std::string line;
        while (std::getline(std::cin, line)) Command(server, droppedTypes, line);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
