// Throughput of the acknowledged, TEA-enciphered channel against raw UDP datagrams carrying the
// same payloads, measured in the same run on loopback. Prints channel/raw ratios of messages
// per second and of bytes per second for 1 KiB and 64 KiB-class messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "platform/base/Tick.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kKey = 0x2468ACE1;
constexpr int kWindow = 8;  // messages in flight, so that neither path loses datagrams

struct Result {
    double messagesPerSecond;
    double bytesPerSecond;
};

// Sends `count` messages through `send`, never more than kWindow ahead of `delivered`. Raw UDP
// may still lose a datagram; after a second without progress the rest counts as lost.
Result Measure(int count, std::size_t size, const std::function<void(int)>& send,
               const std::atomic<int>& delivered, const std::function<void()>& idle) {
    const auto start = Clock::now();
    int lost = 0;
    auto waitUntil = [&](int target) {
        auto progress = Clock::now();
        int seen = delivered.load();
        while (delivered.load() + lost < target) {
            idle();
            if (delivered.load() != seen) {
                seen = delivered.load();
                progress = Clock::now();
            } else if (Clock::now() - progress > std::chrono::seconds(1)) {
                lost = target - seen;
            }
        }
    };
    for (int i = 0; i < count; ++i) {
        waitUntil(i - kWindow + 1);
        send(i);
    }
    waitUntil(count);
    if (lost > 0) std::fprintf(stderr, "%d of %d messages lost\n", lost, count);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {count / seconds, count * static_cast<double>(size) / seconds};
}

std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

Result RawUdp(int count, std::size_t size) {
    const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = Loopback();
    ::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
    timeval timeout{0, 200000};
    ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The same receive buffer as the channel's socket, so that neither path drops for lack of room.
    const int rcvbuf = kal::ThxUDPSocket::kDefaultRecvBufSize;
    if (::setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0)
        ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);

    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<std::uint8_t> buf(70000);
        while (!stop) {
            if (::recv(rx, buf.data(), buf.size(), 0) > 0) ++delivered;
        }
    });
    const std::vector<std::uint8_t> payload(size, 0x5A);
    std::vector<std::uint8_t> datagram(size);
    const auto result = Measure(
        count, size,
        [&](int) {
            // The same work per message as the channel's caller: a private copy of the payload.
            std::memcpy(datagram.data(), payload.data(), size);
            ::sendto(tx, datagram.data(), size, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        },
        delivered, [] { std::this_thread::yield(); });
    stop = true;
    reader.join();
    ::close(rx);
    ::close(tx);
    return result;
}

Result Channel(int count, std::size_t size) {
    kal::TkalUDP sender, receiver;
    std::atomic<int> delivered{0};
    receiver.OnRecv = [&](kal::TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                          std::size_t len) {
        std::vector<std::uint8_t> plain(buf, buf + len);
        kal::TEADecryptStream(plain, kal::TeaKeyFromSession(kKey));
        if (plain.size() == size) ++delivered;
    };
    sender.SetActive(true);
    receiver.SetActive(true);
    const std::vector<std::uint8_t> payload(size, 0x5A);
    auto last = kal::Tick();
    return Measure(
        count, size,
        [&](int) { sender.SendEnc(Loopback(), receiver.BoundPort(), payload.data(), size, kKey); },
        delivered, [&] {
            std::this_thread::yield();
            const auto now = kal::Tick();
            if (kal::TickDiff(now, last) >= 500) {
                sender.OnResendTimer(now);
                last = now;
            }
        });
}

}  // namespace

int main() {
    struct Case {
        const char* name;
        std::size_t size;
        int count;
    };
    // 65000 bytes: the largest round size that is one raw datagram and one enciphered message.
    const Case cases[] = {{"1 KiB", 1024, 20000}, {"64 KiB", 65000, 1500}};
    std::printf("%-8s %14s %14s %10s %10s\n", "message", "raw msg/s", "channel msg/s",
                "msg ratio", "byte ratio");
    for (const auto& c : cases) {
        const Result raw = RawUdp(c.count, c.size);
        const Result channel = Channel(c.count, c.size);
        std::printf("%-8s %14.0f %14.0f %10.3f %10.3f\n", c.name, raw.messagesPerSecond,
                    channel.messagesPerSecond, channel.messagesPerSecond / raw.messagesPerSecond,
                    channel.bytesPerSecond / raw.bytesPerSecond);
    }
    return 0;
}
