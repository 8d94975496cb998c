#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kal::test {

// A plain loopback socket that records what arrives: the far end of a channel under test.
class UdpCapture {
public:
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
    };

    UdpCapture() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        const int size = 4 * 1024 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("bind");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~UdpCapture() { ::close(fd_); }
    UdpCapture(const UdpCapture&) = delete;
    UdpCapture& operator=(const UdpCapture&) = delete;

    std::uint16_t Port() const { return port_; }
    static std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

    // Long enough for a loaded machine or the thread checker; the waits below return as soon as
    // what they wait for is here, so a generous limit costs nothing when the test passes.
    static constexpr std::chrono::milliseconds kPatience{10000};

    std::optional<Datagram> Receive(int timeoutMs = 1000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        Datagram d;
        d.bytes.resize(70000);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        d.bytes.resize(static_cast<std::size_t>(n));
        d.ip = from.sin_addr.s_addr;
        d.port = ntohs(from.sin_port);
        return d;
    }

    // The next `count` datagrams, returned as soon as they have all arrived; fewer only when
    // `patience` runs out first.
    std::vector<Datagram> WaitFor(std::size_t count,
                                  std::chrono::milliseconds patience = kPatience) {
        const Deadline deadline(patience);
        std::vector<Datagram> all;
        while (all.size() < count) {
            auto d = Receive(deadline.LeftMs());
            if (!d) break;
            all.push_back(std::move(*d));
        }
        return all;
    }

    // Everything that arrives before `marker`: a datagram sent after what the test looks for,
    // along the same path, so that once it is here nothing sent before it is still on its way.
    // That shows what did not come without waiting for a quiet spell. Empty when the marker
    // never came within `patience`.
    std::optional<std::vector<Datagram>> ReceiveUntil(
        const std::vector<std::uint8_t>& marker, std::chrono::milliseconds patience = kPatience) {
        const Deadline deadline(patience);
        std::vector<Datagram> before;
        while (auto d = Receive(deadline.LeftMs())) {
            if (d->bytes == marker) return before;
            before.push_back(std::move(*d));
        }
        return std::nullopt;
    }

    // Everything that arrives within `quietMs` of the previous datagram. Only for what no
    // assertion depends on: a slow sender outlasts any quiet period.
    std::vector<Datagram> Drain(int quietMs = 100) {
        std::vector<Datagram> all;
        while (auto d = Receive(quietMs)) all.push_back(std::move(*d));
        return all;
    }

    void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

private:
    class Deadline {
    public:
        explicit Deadline(std::chrono::milliseconds patience)
            : end_(std::chrono::steady_clock::now() + patience) {}
        int LeftMs() const {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end_ - std::chrono::steady_clock::now());
            return left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }

    private:
        std::chrono::steady_clock::time_point end_;
    };

    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace kal::test
