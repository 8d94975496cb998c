#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/BlockMemoryMng.h"
#include "kalVCL/kalUdp/DataStructure.h"
#include "kalVCL/kalUdp/Udp.h"
#include "platform/base/Tick.h"

namespace kal {

// Wire constants of the acknowledged channel.
namespace packudp {
constexpr std::uint32_t kTag = 0xFFFFFFFFu;
constexpr std::uint16_t kKindData = 1000;
constexpr std::uint16_t kKindAck = 1001;
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kAckSize = 10;
constexpr std::size_t kMaxFragment = 800;
constexpr std::size_t kMaxMessage = 65535;
constexpr std::uint32_t kTimerInterval = 500;  // ms between resend timer calls
constexpr std::uint32_t kPurgeEveryTicks = 60;
constexpr std::int32_t kIncompleteLifetime = 600000;
constexpr std::size_t kDuplicateKeys = 5000;
// Bounds on what strangers can make us hold while reassembling.
constexpr std::size_t kMaxOpenEntriesPerPeer = 64;
constexpr std::size_t kMaxOpenEntries = 1024;
constexpr std::size_t kMaxOpenBytes = 16u * 1024 * 1024;
}  // namespace packudp

// Splits messages into acknowledged fragments of at most 800 bytes, resends unacknowledged ones
// from a 500 ms timer, filters duplicates and reassembles. The owner drives OnResendTimer.
class TPackUdp {
public:
    using RecvEvent = std::function<void(TPackUdp& sender, std::uint32_t ip, std::uint16_t port,
                                         const std::uint8_t* buf, std::size_t len)>;
    // The messaging client gives a fragment up after its 3rd send, the chat-room program after its 4th.
    static constexpr int kMessengerSends = 3;
    static constexpr int kChatRoomSends = 4;

    explicit TPackUdp(int maxSends = kMessengerSends,
                      const Clock& clock = SystemClock::Instance());
    virtual ~TPackUdp();
    TPackUdp(const TPackUdp&) = delete;
    TPackUdp& operator=(const TPackUdp&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool value);
    std::uint16_t Port() const { return port_; }
    void SetPort(std::uint16_t port) { port_ = port; }
    std::uint16_t BoundPort() const { return endpoint_.BoundPort(); }
    ThxUDPSocket& Socket() { return endpoint_.Socket(); }

    // Reliable: fragments, remembers and resends. Unreliable: one bare datagram.
    // Returns false when nothing could be taken (switched off, or longer than 65535 bytes).
    bool SendBuf(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                 bool reliable);
    // The chat-room program's send: a private copy of the data goes out reliably.
    bool SendCopy(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len);

    // The resend timer; call it every 500 ms with the current tick, on the owner's thread.
    void OnResendTimer(std::uint32_t now);

    // One datagram as the endpoint hands it over (normally on its receive thread). Public so
    // that the receive path can be driven without a socket.
    void Dispatch(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);

    RecvEvent OnRecv;

    int MaxSends() const { return maxSends_; }
    std::size_t PendingCount() const;
    std::size_t ReassemblyCount() const;

protected:
    const Clock& clock_;

private:
    struct PendingRecord;
    struct PeerAddress {
        std::uint32_t ip;
        std::uint16_t port;
        auto operator<=>(const PeerAddress&) const = default;
    };
    struct Reassembly;

    void HandleData(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                    std::size_t len);
    void HandleAck(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                   std::size_t len);
    void SendAck(std::uint32_t ip, std::uint16_t port, std::uint32_t sequence);
    bool IsDuplicate(std::uint32_t ip, std::uint16_t port, std::uint32_t sequence);
    void Deliver(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    // Adds one fragment; returns the finished message, or nothing while it is incomplete.
    std::unique_ptr<Reassembly> Collect(const PeerAddress& peer, std::uint16_t messageId,
                                        std::uint16_t total, std::uint16_t offset,
                                        const std::uint8_t* data, std::uint16_t len);
    void ResendDue(std::uint32_t now);
    void PurgeIncomplete(std::uint32_t now);
    void ClearAll();
    std::uint16_t NextMessageId();
    std::uint32_t NextSequence();

    const int maxSends_;
    std::atomic<bool> active_{false};
    std::uint16_t port_ = 0;
    TUDP endpoint_;

    mutable std::mutex counterLock_;
    std::uint32_t sequence_ = 0;
    std::uint32_t messageCounter_ = 0;

    mutable std::mutex pendingLock_;
    TBlockMemoryMng pendingPool_;
    THashList<PendingRecord*> pending_{1000};

    mutable std::mutex reassemblyLock_;
    std::map<PeerAddress, std::vector<std::unique_ptr<Reassembly>>> reassembly_;
    std::size_t openEntries_ = 0;
    std::size_t openBytes_ = 0;

    // Touched only by the receive thread (and by switching off once it has stopped).
    TStrHash duplicateIndex_{4096};
    std::deque<std::string> duplicateOrder_;

    std::atomic<bool> inTimer_{false};
    std::uint32_t timerTicks_ = 0;
};

}  // namespace kal
