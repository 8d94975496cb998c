// The scripted media relay as a program, for trying the clients by hand:
//   media_relay [--control PORT] [--media PORT] [--seed N] [--video-single N] [--keys FILE]
// (the keys by default the installation's, build/bin/Keys.ini, as the clients read them)
// prints "PORTS <control> <media>" and serves until its standard input closes. Lines typed into
// it change the knobs or show the record:
//   drop first|nack|resend <chance>   reorder <chance>   duplicate <chance>
//   lose <channel> <sequence>         refuse sender|receiver on|off   silent on|off
//   stats                              violations         subscribers
//   member <value> <id>               a chat-room sender registering as user 0 with that
//                                      media value is the member of that id
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/base/Keys.h"
#include "tests/peers/MediaRelay.h"

namespace {

using kal::test::MediaRelay;
using kal::test::MediaRelayKnobs;

bool On(const std::string& word) { return word == "on"; }

void PrintStats(const MediaRelay& relay) {
    const auto s = relay.Stats();
    std::cout << "registrations " << s.senderRegistrations << " senders, "
              << s.receiverRegistrations << " receivers; subscriptions " << s.subscriptions
              << ", leaves " << s.leaves << "; media " << s.firstCopies << " first copies, "
              << s.resends << " resends; resend requests " << s.nacks << " (" << s.nacksPassed
              << " passed); forwarded " << s.forwarded << "; dropped " << s.droppedFirst
              << " first copies, " << s.droppedNacks << " requests, " << s.droppedResends
              << " resends; lost for good " << s.lostForGood << "; reordered " << s.reordered
              << ", duplicated " << s.duplicated << std::endl;
}

void Command(MediaRelay& relay, const std::string& line) {
    std::istringstream in(line);
    std::string word, what;
    in >> word;
    if (word == "drop") {
        double p = 0;
        in >> what >> p;
        relay.UpdateKnobs([&](MediaRelayKnobs& k) {
            (what == "nack" ? k.dropNack : what == "resend" ? k.dropResend : k.dropFirst) = p;
        });
    } else if (word == "reorder" || word == "duplicate") {
        double p = 0;
        in >> p;
        relay.UpdateKnobs(
            [&](MediaRelayKnobs& k) { (word == "reorder" ? k.reorder : k.duplicate) = p; });
    } else if (word == "lose") {
        unsigned channel = 0, seq = 0;
        in >> channel >> seq;
        relay.UpdateKnobs([&](MediaRelayKnobs& k) {
            k.loseForGood.insert({static_cast<std::uint8_t>(channel), seq});
        });
    } else if (word == "refuse") {
        std::string state;
        in >> what >> state;
        relay.UpdateKnobs([&](MediaRelayKnobs& k) {
            (what == "receiver" ? k.refuseReceiver : k.refuseSender) = On(state);
        });
    } else if (word == "silent") {
        in >> what;
        relay.UpdateKnobs([&](MediaRelayKnobs& k) { k.silent = On(what); });
    } else if (word == "member") {
        std::uint32_t value = 0, id = 0;
        if (in >> value >> id)
            relay.UpdateKnobs([&](MediaRelayKnobs& k) { k.roomMembers[value] = id; });
    } else if (word == "stats") {
        PrintStats(relay);
    } else if (word == "violations") {
        for (const auto& v : relay.Violations()) std::cout << v << "\n";
        std::cout << std::flush;
    } else if (word == "subscribers") {
        for (const auto& [from, sub] : relay.Subscribers())
            std::cout << from.second << " watches " << sub.userId << " mask " << sub.mask << "\n";
        std::cout << std::flush;
    } else if (!word.empty()) {
        std::cout << "unknown: " << line << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    MediaRelayKnobs knobs;
    std::uint16_t control = 0, media = 0;
    kal::Keys::SetFile(std::string(KAL_BIN_DIR) + "/Keys.ini");
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const std::string value = argv[i + 1];
        if (opt == "--control") control = static_cast<std::uint16_t>(std::stoi(value));
        if (opt == "--media") media = static_cast<std::uint16_t>(std::stoi(value));
        if (opt == "--seed") knobs.seed = static_cast<std::uint32_t>(std::stoul(value));
        if (opt == "--video-single")
            knobs.videoSingle = static_cast<std::uint32_t>(std::stoul(value));
        if (opt == "--keys") kal::Keys::SetFile(value);
    }
    try {
        MediaRelay relay(knobs, control, media);
        std::cout << "PORTS " << relay.ControlPort() << " " << relay.MediaPort() << std::endl;
        for (std::string line; std::getline(std::cin, line);) Command(relay, line);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
