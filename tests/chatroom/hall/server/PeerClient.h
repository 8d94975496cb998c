/*
 * Sends enciphered packets over the program's UDP channel and collects what comes back for a test
 * to take one at a time. The receive callback runs on the channel's thread and appends to a queue;
 * Next and Count read it from the test's thread under the same lock.
 */
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "chatroom/hall/kalEncrypt.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "peers/HallServer.h"
#include "support/WaitFor.h"

namespace kal::test {

// A chat-room client's channel as the program runs it: our channel, the room packet cipher.
// What arrives is kept in order, deciphered where it deciphers.
class PeerClient {
public:
    PeerClient() : PeerClient(HallLoopback()) {}
    explicit PeerClient(std::uint32_t ip) {
        channel_.Socket().BindIP = ip;
        channel_.OnRecv = [this](TPackUdp&, std::uint32_t from, std::uint16_t port,
                                 const std::uint8_t* buf, std::size_t len) {
            std::vector<std::uint8_t> bytes(buf, buf + len);
            bool plain = true;
            try {
                cipher_.Decrypt(bytes);
            } catch (const std::exception&) {
                // A packet that does not decipher is kept and marked, so a test can count raw
                // packets as well.
                plain = false;
            }
            std::lock_guard guard(lock_);
            got_.push_back({from, port, std::move(bytes), plain});
        };
        channel_.SetActive(true);
    }
    // Stops the channel first: the queue and its lock are declared after it and so are destroyed
    // before it, while the callback still uses them.
    ~PeerClient() { channel_.SetActive(false); }
    PeerClient(const PeerClient&) = delete;
    PeerClient& operator=(const PeerClient&) = delete;

    void Send(const HallServer& server, HallPort at, std::vector<std::uint8_t> bytes) {
        SendTo(server.Ip(), server.Port(at), std::move(bytes));
    }
    // The bytes are taken by value because Encrypt changes them in place.
    void SendTo(std::uint32_t ip, std::uint16_t port, std::vector<std::uint8_t> bytes) {
        cipher_.Encrypt(bytes);
        channel_.SendBuf(ip, port, bytes.data(), bytes.size(), true);
    }

    struct Got {
        std::uint32_t ip;
        std::uint16_t port;
        std::vector<std::uint8_t> bytes;
        bool deciphered;

        std::uint32_t Code() const { return hallcheck::U32(bytes, 4); }
    };
    // Tests and takes under one lock. Gives nothing if no packet comes within the limit.
    std::optional<Got> Next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::optional<Got> out;
        WaitFor(
            [&] {
                std::lock_guard guard(lock_);
                if (got_.empty()) return false;
                out = std::move(got_.front());
                got_.pop_front();
                return true;
            },
            limit);
        return out;
    }
    std::size_t Count() {
        std::lock_guard guard(lock_);
        return got_.size();
    }

private:
    room::TEncrypt cipher_;
    TPackUdp channel_{TPackUdp::kChatRoomSends};
    std::mutex lock_;
    std::deque<Got> got_;
};

}  // namespace kal::test
