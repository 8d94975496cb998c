// A second process on the acknowledged channel: it sends every message it receives back to
// its sender. "messenger <key>" deciphers with TEA and answers with SendEnc; "chatroom" uses
// the plain four-send channel. Prints "PORT <n>" once bound; runs until stdin closes, and
// prints "RECEIVED <n> BAD <n>" when it reads "stats", "PENDING <n>" (fragments it has yet to
// see acknowledged or give up) when it reads "pending".
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "platform/base/Tick.h"

namespace {

std::atomic<int> received{0};
std::atomic<int> bad{0};

}  // namespace

int main(int argc, char** argv) {
    const bool messenger = argc >= 3 && std::strcmp(argv[1], "messenger") == 0;
    const std::uint32_t key =
        messenger ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 0;

    std::unique_ptr<kal::TPackUdp> channel;
    kal::TkalUDP* enciphering = nullptr;
    if (messenger) {
        auto kal = std::make_unique<kal::TkalUDP>();
        enciphering = kal.get();
        channel = std::move(kal);
    } else {
        channel = std::make_unique<kal::TPackUdp>(kal::TPackUdp::kChatRoomSends);
    }
    channel->OnRecv = [&](kal::TPackUdp& self, std::uint32_t ip, std::uint16_t port,
                          const std::uint8_t* buf, std::size_t len) {
        ++received;
        if (!enciphering) {
            self.SendCopy(ip, port, buf, len);
            return;
        }
        std::vector<std::uint8_t> plain(buf, buf + len);
        try {
            kal::TEADecryptStream(plain, kal::TeaKeyFromSession(key));
        } catch (const kal::TeaError&) {
            ++bad;
            return;
        }
        enciphering->SendEnc(ip, port, plain.data(), plain.size(), key);
    };
    channel->Socket().BindIP = inet_addr("127.0.0.1");  // a stand-in peer answers this machine only
    channel->SetActive(true);
    std::printf("PORT %u\n", channel->BoundPort());
    std::fflush(stdout);

    std::string line;
    while (true) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char c;
            if (::read(0, &c, 1) != 1) break;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "stats") {
                std::printf("RECEIVED %d BAD %d\n", received.load(), bad.load());
                std::fflush(stdout);
            }
            if (line == "pending") {
                std::printf("PENDING %zu\n", channel->PendingCount() + channel->WaitingCount());
                std::fflush(stdout);
            }
            line.clear();
        }
        channel->OnResendTimer(kal::Tick());
    }
    channel->SetActive(false);
    return 0;
}
