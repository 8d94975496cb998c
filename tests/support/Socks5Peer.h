/*
 * The handshake runs on a thread of its own, started by the constructor, and goes through
 * greeting, optional password check and UDP association before it turns into a loop that forwards
 * datagrams. The test's thread meanwhile reads the ports and the recorded bytes, and sends
 * datagrams back through the same relay socket. What both threads touch, the recorded bytes and
 * the client's UDP address, is shared under one mutex. Datagrams can go back to the client once
 * the association has stored its address.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kal::test {

// A scripted SOCKS5 proxy on 127.0.0.1 for one client: it records the greeting and the
// credentials byte for byte, answers the UDP association with its own relay socket, forwards
// what the client sends through the relay and can relay datagrams back as if from a far peer.
class Socks5Peer {
public:
    struct Options {
        std::string user;  // empty: no authentication
        std::string password;
    };

    // Both sockets are bound, and the TCP one listens, before the thread starts, so the ports are
    // valid and a client can connect as soon as the constructor returns.
    explicit Socks5Peer(Options options) : options_(std::move(options)) {
        listen_ = Socket(SOCK_STREAM);
        ::listen(listen_, 1);
        relay_ = Socket(SOCK_DGRAM);
        thread_ = std::thread([this] { Serve(); });
    }
    // The shutdown wakes a thread still blocked in accept, and the flag ends the forwarding loop
    // at its next pass. The descriptors are closed after the join, so the thread cannot use a
    // number that has been given to another socket.
    ~Socks5Peer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        if (control_ >= 0) ::close(control_);
        ::close(listen_);
        ::close(relay_);
    }

    std::uint16_t TcpPort() const { return PortOf(listen_); }
    std::uint16_t RelayPort() const { return PortOf(relay_); }
    std::vector<std::uint8_t> Greeting() {
        std::lock_guard g(lock_);
        return greeting_;
    }
    std::vector<std::uint8_t> Credentials() {
        std::lock_guard g(lock_);
        return credentials_;
    }

    // Sends `data` to the client's UDP socket wrapped as coming from ip:port.
    void RelayFrom(std::uint32_t ip, std::uint16_t port, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> d = {0, 0, 0, 1};
        // The address is copied as it lies in memory, so `ip` must already be in network byte
        // order, while `port` is in host order: 5000 (0x1388) goes out as 0x13, 0x88.
        d.insert(d.end(), reinterpret_cast<const std::uint8_t*>(&ip),
                 reinterpret_cast<const std::uint8_t*>(&ip) + 4);
        d.push_back(static_cast<std::uint8_t>(port >> 8));
        d.push_back(static_cast<std::uint8_t>(port));
        d.insert(d.end(), data.begin(), data.end());
        RelayRaw(d);
    }
    void RelayRaw(const std::vector<std::uint8_t>& datagram) {
        std::lock_guard g(lock_);
        ::sendto(relay_, datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
    }

private:
    static int Socket(int type) {
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one, which PortOf reads back.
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
    // One recv is taken as one whole message, so the client must send each handshake step in one
    // piece. A closed connection or an error gives an empty vector, which the later checks in
    // Serve refuse.
    std::vector<std::uint8_t> Read() {
        std::vector<std::uint8_t> buf(512);
        const ssize_t n = ::recv(control_, buf.data(), buf.size(), 0);
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }
    void Write(const std::vector<std::uint8_t>& data) {
        ::send(control_, data.data(), data.size(), MSG_NOSIGNAL);
    }

    void Serve() {
        control_ = ::accept(listen_, nullptr, nullptr);
        if (control_ < 0) return;
        {
            std::lock_guard g(lock_);
            greeting_ = Read();
        }
        if (options_.user.empty()) {
            Write({5, 0});
        } else {
            Write({5, 2});
            auto creds = Read();
            // User "ab" with password "c" must arrive as 1, 2, 'a', 'b', 1, 'c'. Each length has a
            // single byte, so neither string may exceed 255 bytes.
            std::vector<std::uint8_t> expected = {1, static_cast<std::uint8_t>(options_.user.size())};
            expected.insert(expected.end(), options_.user.begin(), options_.user.end());
            expected.push_back(static_cast<std::uint8_t>(options_.password.size()));
            expected.insert(expected.end(), options_.password.begin(), options_.password.end());
            const bool ok = creds == expected;
            {
                std::lock_guard g(lock_);
                credentials_ = creds;
            }
            Write({1, static_cast<std::uint8_t>(ok ? 0 : 1)});
            if (!ok) return;
        }
        const auto associate = Read();
        // Ten bytes are a four-byte head, an IPv4 address and a port; command 3 asks for a UDP
        // association. Other requests end the thread without a reply.
        if (associate.size() != 10 || associate[1] != 3) return;
        {
            std::lock_guard g(lock_);
            client_.sin_family = AF_INET;
            client_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The port is copied in network order, and the address the client named is ignored in
            // favour of loopback. The client must therefore announce the real port of its UDP
            // socket here.
            std::memcpy(&client_.sin_port, associate.data() + 8, 2);
        }
        const std::uint16_t relayPort = RelayPort();
        Write({5, 0, 0, 1, 127, 0, 0, 1, static_cast<std::uint8_t>(relayPort >> 8),
               static_cast<std::uint8_t>(relayPort)});
        ForwardClientDatagrams();
    }

    // Unwraps what the client sends through the relay and delivers it to its destination.
    void ForwardClientDatagrams() {
        while (!stop_) {
            // The timeout of 100 ms bounds how long the destructor waits for the loop to see the
            // flag.
            pollfd fds[2] = {{relay_, POLLIN, 0}, {control_, POLLIN, 0}};
            ::poll(fds, 2, 100);
            if (fds[1].revents) {
                char c;
                // A result of 0 means that the client closed the control connection, which ends
                // the association. A stray byte is read and dropped.
                if (::recv(control_, &c, 1, MSG_DONTWAIT) == 0) return;
            }
            if (!(fds[0].revents & POLLIN)) continue;
            std::uint8_t buf[2048];
            const ssize_t n = ::recv(relay_, buf, sizeof buf, 0);
            // Ten bytes are the header with an IPv4 address: address at offset 4, port at 8,
            // payload from 10. A datagram of 15 bytes thus delivers 5.
            if (n < 10) continue;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            std::memcpy(&to.sin_addr.s_addr, buf + 4, 4);
            std::memcpy(&to.sin_port, buf + 8, 2);
            ::sendto(relay_, buf + 10, static_cast<std::size_t>(n - 10), 0,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }

    Options options_;
    int listen_ = -1, relay_ = -1, control_ = -1;
    sockaddr_in client_{};
    std::mutex lock_;
    std::atomic<bool> stop_{false};
    std::vector<std::uint8_t> greeting_, credentials_;
    std::thread thread_;
};

}  // namespace kal::test
