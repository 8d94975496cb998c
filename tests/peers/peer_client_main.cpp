// A headless peer of the datagram channel, for the NAT tests in network namespaces: one
// TMySocket to the transfer server, driven by lines on its standard input.
//   peer_client --id N --peer M --server A.B.C.D --port PORT
// prints "PORT <bound port>" at once and "REGISTERED <lan ip> <lan port> <public ip> <public
// port>" (or "REGISTER_FAILED") when the server has answered. Lines:
//   peer <lan ip> <lan port> <public ip> <public port>   the negotiation's addresses of the peer
//   connect                 address exchange, punches, punch request
//   mode                    -> "MODE <mode> <direct ip> <direct port>"
//   data <n>                sends n file-data records -> "SENT <n accepted>"
//   requests <n>            sends n file-request records -> "SENT <n accepted>"
//   count                   -> "COUNT <file data received> <file requests received>"
// and, for whole files through transfer sessions of their own (saved under --data DIR):
//   offer <path>            offers the file -> "OFFERED" or "OFFER_FAILED <why>"
//   cmd <hex>               a command of the other end, as the messaging server relays it
//   files                   -> "FILES <transfers completed here> <path saved last>"
// The commands this end sends come out as "CMD <hex>" lines, for the test to hand over.
// It ends when its standard input closes.
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "messenger/peer/MySocket.h"
#include "messenger/peer/PeerRecords.h"
#include "tests/peers/HeadlessTransferEnd.h"

namespace {

std::mutex outputLock;

void Say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::cout << line << std::endl;
}

struct Options {
    std::uint32_t id = 0, peer = 0, port = 7500;
    std::string server = "127.0.0.1";
    std::string data;  // no transfer sessions without it
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--id") o.id = static_cast<std::uint32_t>(std::stoul(value));
        if (flag == "--peer") o.peer = static_cast<std::uint32_t>(std::stoul(value));
        if (flag == "--port") o.port = static_cast<std::uint32_t>(std::stoul(value));
        if (flag == "--server") o.server = value;
        if (flag == "--data") o.data = value;
    }
    return o;
}

int SendRecords(kal::TMySocket& channel, std::uint8_t type, int n) {
    std::vector<std::uint8_t> record(kal::peer::RecordSize(type), 0);
    int sent = 0;
    for (int i = 0; i < n; ++i) {
        kal::peer::WriteU32(record.data(), 0, static_cast<std::uint32_t>(i));
        const bool ok = type == kal::peer::kFileData
                            ? channel.SendFileData(record.data(), record.size())
                            : channel.SendFileRequest(record.data(), record.size());
        sent += ok ? 1 : 0;
    }
    return sent;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::uint8_t> Unhex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    in_addr server{};
    if (::inet_pton(AF_INET, o.server.c_str(), &server) != 1) {
        std::cerr << "bad server address " << o.server << std::endl;
        return 2;
    }
    std::atomic<int> fileData{0}, fileRequests{0};
    std::atomic<bool> failed{false};
    kal::TMySocket channel(o.id, o.peer, server.s_addr, o.port);
    channel.OnFileData = [&](const std::uint8_t*) { ++fileData; };
    channel.OnFileRequest = [&](const std::uint8_t*) { ++fileRequests; };
    channel.OnRegisterFailed = [&] { failed = true; };
    Say("PORT " + std::to_string(channel.LocalLanPort()));
    std::optional<kal::test::HeadlessTransferEnd> files;
    if (!o.data.empty())
        files.emplace(kal::test::HeadlessTransferEnd::Options{o.id,
                                                              "用户" + std::to_string(o.id),
                                                              o.peer,
                                                              "用户" + std::to_string(o.peer),
                                                              server.s_addr,
                                                              static_cast<std::uint16_t>(o.port),
                                                              o.data + "/data",
                                                              o.data + "/saved",
                                                              {}},
                      [](const std::vector<std::uint8_t>& record) { Say("CMD " + Hex(record)); });

    std::atomic<bool> registeredSaid{false};
    std::jthread timer([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            channel.Step();
            if (!registeredSaid && channel.LocalPublicPort() != 0) {
                registeredSaid = true;
                Say("REGISTERED " + channel.LocalLanIP() + " " +
                    std::to_string(channel.LocalLanPort()) + " " + channel.LocalPublicIP() + " " +
                    std::to_string(channel.LocalPublicPort()));
            }
            if (failed.exchange(false)) Say("REGISTER_FAILED");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "peer") {
            std::string lanIp, publicIp;
            std::uint32_t lanPort = 0, publicPort = 0;
            in >> lanIp >> lanPort >> publicIp >> publicPort;
            channel.SetPeerLanIP(lanIp);
            channel.SetPeerLanPort(lanPort);
            channel.SetPeerPublicIP(publicIp);
            channel.SetPeerPublicPort(publicPort);
            Say("OK");
        } else if (word == "connect") {
            channel.Connect();
            Say("OK");
        } else if (word == "mode") {
            Say("MODE " + std::to_string(channel.Mode()) + " " + channel.DirectIP() + " " +
                std::to_string(channel.DirectPort()));
        } else if (word == "data" || word == "requests") {
            int n = 0;
            in >> n;
            const auto type = word == "data" ? kal::peer::kFileData : kal::peer::kFileRequest;
            Say("SENT " + std::to_string(SendRecords(channel, type, n)));
        } else if (word == "count") {
            Say("COUNT " + std::to_string(fileData.load()) + " " +
                std::to_string(fileRequests.load()));
        } else if ((word == "offer" || word == "cmd" || word == "files") && !files) {
            Say("NO_DATA_FOLDER");
        } else if (word == "offer") {
            std::string path;
            in >> path;
            const auto error = files->Offer(path);
            Say(error ? "OFFER_FAILED " + *error : "OFFERED");
        } else if (word == "cmd") {
            std::string hex;
            in >> hex;
            files->Deliver(Unhex(hex));
        } else if (word == "files") {
            Say("FILES " + std::to_string(files->CompletedKeys().size()) + " " +
                files->SavedPath().string());
        } else if (!word.empty()) {
            Say("UNKNOWN " + line);
        }
    }
    return 0;
}
