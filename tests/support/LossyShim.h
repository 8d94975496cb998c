/*
 * Relays UDP on a thread of its own that lives from the constructor to the destructor. A datagram
 * read from either socket goes through Route, which drops it or queues one or two copies by due
 * time, and ReleaseDue sends what has come due. The random generator, queue, copy counts and front
 * peer's address are used by that thread alone and need no lock; the counters and the stop flag
 * are atomic because other threads touch them.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace kal::test {

// A seeded relay between two loopback peers that drops, duplicates and reorders datagrams.
// Peer A sends to FrontPort(); the shim forwards to the back port and carries the answers
// back to A. A data fragment of the acknowledged channel is never dropped on its
// `protectedCopy`-th send (the last one a sender makes) when that is above 0; with 0 every
// send may be lost, as on a real lossy network, and the sender has to give messages up.
class LossyShim {
public:
    struct Policy {
        std::uint32_t seed = 1;
        double drop = 0.2;
        double duplicate = 0.1;
        double reorder = 0.2;
        int maxDelayMs = 40;
        int protectedCopy = 3;
    };
    // A duplicated datagram adds one to duplicated but two to forwarded once both copies are sent;
    // delayed counts copies.
    struct Stats {
        std::atomic<int> forwarded{0}, dropped{0}, duplicated{0}, delayed{0};
    };

    LossyShim(std::uint16_t backPort, Policy policy)
        : backPort_(backPort), policy_(policy), rng_(policy.seed) {
        front_ = Bind();
        back_ = Bind();
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~LossyShim() {
        // The flag is set before the wake-up, so the loop sees it when poll returns; without the
        // write the join could wait out the 100 ms timeout. Datagrams still held are discarded.
        stop_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(front_);
        ::close(back_);
        ::close(wake_);
    }
    LossyShim(const LossyShim&) = delete;
    LossyShim& operator=(const LossyShim&) = delete;

    std::uint16_t FrontPort() const { return PortOf(front_); }
    const Stats& Counts() const { return stats_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        bool toBack;
        std::vector<std::uint8_t> bytes;
    };

    static int Bind() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int size = 4 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // The port stays 0, so the kernel picks a free one, which PortOf reads back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        return fd;
    }
    static std::uint16_t PortOf(int fd) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

    void Run() {
        while (!stop_) {
            ReleaseDue();
            // While something is held, poll waits 2 ms at most, so a delayed datagram leaves close
            // to its due time even without new traffic.
            pollfd fds[3] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}, {wake_, POLLIN, 0}};
            ::poll(fds, 3, held_.empty() ? 100 : 2);
            if (fds[0].revents & POLLIN) Take(front_, true);
            if (fds[1].revents & POLLIN) Take(back_, false);
        }
    }

    void Take(int fd, bool fromFront) {
        // Larger than any UDP datagram over IPv4, so nothing is cut off.
        std::vector<std::uint8_t> bytes(70000);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        bytes.resize(static_cast<std::size_t>(n));
        if (fromFront) frontPeer_ = from;
        Route(std::move(bytes), fromFront);
    }

    bool Protected(const std::vector<std::uint8_t>& bytes, bool toBack) {
        if (bytes.size() < 18 || std::memcmp(bytes.data(), "\xFF\xFF\xFF\xFF\xE8\x03", 6) != 0)
            return false;
        std::uint32_t sequence;
        std::memcpy(&sequence, bytes.data() + 6, 4);
        // Counted per direction and sequence before the drop is decided, so lost sends count too:
        // with protectedCopy 3, sends 1 and 2 may be lost and the third gets through.
        const int copy = ++copies_[{toBack, sequence}];
        return policy_.protectedCopy > 0 && copy >= policy_.protectedCopy;
    }

    void Route(std::vector<std::uint8_t> bytes, bool toBack) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        // Protected is asked first because it also does the counting; when it holds, no random
        // number is drawn for the drop.
        if (!Protected(bytes, toBack) && chance(rng_) < policy_.drop) {
            ++stats_.dropped;
            return;
        }
        const int copies = chance(rng_) < policy_.duplicate ? 2 : 1;
        if (copies == 2) ++stats_.duplicated;
        for (int i = 0; i < copies; ++i) {
            auto due = Clock::now();
            if (chance(rng_) < policy_.reorder) {
                ++stats_.delayed;
                // With maxDelayMs 40 this adds 1 to 40 ms, drawn separately for each copy, so
                // later arrivals can overtake it.
                due += std::chrono::milliseconds(1 + rng_() % policy_.maxDelayMs);
            }
            held_.insert({due, Held{due, toBack, bytes}});
        }
        // Copies without a delay are already due and leave here; equal due times keep their order
        // of insertion.
        ReleaseDue();
    }

    void ReleaseDue() {
        const auto now = Clock::now();
        while (!held_.empty() && held_.begin()->first <= now) {
            Forward(held_.begin()->second);
            held_.erase(held_.begin());
        }
    }

    void Forward(const Held& h) {
        sockaddr_in to{};
        int fd = back_;
        if (h.toBack) {
            // Sent from the back socket, so the back peer's answers return there; the other branch
            // uses the front socket, so A gets answers from the port it sent to.
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(backPort_);
        } else {
            to = frontPeer_;
            fd = front_;
        }
        ::sendto(fd, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        ++stats_.forwarded;
    }

    std::uint16_t backPort_;
    Policy policy_;
    std::mt19937 rng_;
    int front_ = -1, back_ = -1, wake_ = -1;
    sockaddr_in frontPeer_{};
    std::multimap<Clock::time_point, Held> held_;
    std::map<std::pair<bool, std::uint32_t>, int> copies_;
    Stats stats_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kal::test
