#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "kalVCL/kalUdp/BlockMemoryMng.h"
#include "kalVCL/kalUdp/DataStructure.h"
#include "kalVCL/kalUdp/DuplicateFilter.h"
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
// Reassembly budget. Every source (address and port) has its own share, and a full share makes
// room by dropping that source's oldest incomplete message. Unpinned sources together stay
// within the global caps; a pinned peer's share lies outside them, so no stranger can use it.
constexpr std::size_t kMaxOpenEntriesPerPeer = 64;
constexpr std::size_t kMaxOpenBytesPerPeer = 1024u * 1024;
constexpr std::size_t kMaxOpenEntries = 1024;
constexpr std::size_t kMaxOpenBytes = 16u * 1024 * 1024;
// Fragments in flight (sent, not yet acknowledged or given up) towards one peer. More wait in
// the channel until acknowledgements free the window, so a burst never overflows the
// receiver's socket buffer.
constexpr std::size_t kSendWindow = 128;
}  // namespace packudp

// Splits messages into acknowledged fragments of at most 800 bytes, resends unacknowledged ones
// from a 500 ms timer, filters duplicates and reassembles. The owner drives OnResendTimer.
class TPackUdp {
public:
    using RecvEvent = std::function<void(TPackUdp& sender, std::uint32_t ip, std::uint16_t port,
                                         const std::uint8_t* buf, std::size_t len)>;
    // Raised once per reliable message (on the thread that drives OnResendTimer) when the
    // channel gives up one of its fragments: every send of it went unacknowledged. The message
    // id is the one SendBuf handed out.
    using GiveUpEvent = std::function<void(TPackUdp& sender, std::uint32_t ip, std::uint16_t port,
                                           std::uint16_t messageId)>;
    // The messaging client gives a fragment up after its 3rd send, the chat-room program after its
    // 4th.
    static constexpr int kMessengerSends = 3;
    static constexpr int kChatRoomSends = 4;

    explicit TPackUdp(int maxSends = kMessengerSends, const Clock& clock = SystemClock::Instance());
    virtual ~TPackUdp();
    TPackUdp(const TPackUdp&) = delete;
    TPackUdp& operator=(const TPackUdp&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool value);
    std::uint16_t Port() const { return port_; }
    void SetPort(std::uint16_t port) { port_ = port; }
    std::uint16_t BoundPort() const { return endpoint_.BoundPort(); }
    ThxUDPSocket& Socket() { return endpoint_.Socket(); }

    // Reliable: fragments, remembers and resends; `messageId`, when given, receives the id that
    // OnGiveUp would name. Unreliable: one bare datagram. Returns false when nothing could be
    // taken (switched off, or longer than 65535 bytes).
    bool SendBuf(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                 bool reliable, std::uint16_t* messageId = nullptr);
    // The chat-room program's send: a private copy of the data goes out reliably.
    bool SendCopy(std::uint32_t ip, std::uint16_t port, const void* buf, std::size_t len,
                  std::uint16_t* messageId = nullptr);

    // A pinned peer (the session server, a peer in a session) reassembles within its own
    // reserved share, which strangers' fragments can neither take nor evict.
    void PinPeer(std::uint32_t ip, std::uint16_t port);
    void UnpinPeer(std::uint32_t ip, std::uint16_t port);

    // The resend timer; call it every 500 ms with the current tick, on the owner's thread.
    void OnResendTimer(std::uint32_t now);

    // One datagram as the endpoint hands it over (normally on its receive thread), answered
    // at once. Public so that the receive path can be driven without a socket.
    void Dispatch(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);

    RecvEvent OnRecv;
    GiveUpEvent OnGiveUp;

    int MaxSends() const { return maxSends_; }
    // Fragments sent and not yet acknowledged or given up.
    std::size_t PendingCount() const;
    // Fragments waiting for room in their peer's send window.
    std::size_t WaitingCount() const;
    // Incomplete messages held for reassembly, and the bytes reserved for them.
    std::size_t ReassemblyCount() const;
    std::size_t ReassemblyBytes() const;

protected:
    const Clock& clock_;

private:
    struct PendingRecord;
    struct PeerAddress {
        std::uint32_t ip;
        std::uint16_t port;
        auto operator<=>(const PeerAddress&) const = default;
    };
    // Reliable fragments towards one peer: how many are in flight, and the queue behind them.
    struct SendWindow {
        std::size_t inFlight = 0;
        PendingRecord* head = nullptr;
        PendingRecord* tail = nullptr;
    };
    struct Reassembly;
    struct SourceShare {
        std::vector<std::unique_ptr<Reassembly>> entries;  // oldest first
        std::size_t bytes = 0;
        bool pinned = false;
    };
    struct OutBatch;
    struct GiveUp {
        PeerAddress peer;
        std::uint16_t messageId;
    };

    struct AckBatch;
    // One datagram of a drained batch; what it asks for waits for BatchDone.
    void Receive(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    // The end of a batch: the acknowledgements it owes go out together, and those it brought
    // free their fragments under one hold of the pending lock.
    void BatchDone();
    void HandleData(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    void HandleAck(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    void QueueAck(std::uint32_t ip, std::uint16_t port, std::uint32_t sequence);
    void SendAcks();
    void TakeAcks();
    void Deliver(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    PendingRecord* MakeFragments(std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                                 std::size_t len, std::uint16_t messageId);
    // Sends what the peer's window has room for, outside the pending lock.
    void Pump(const PeerAddress& peer);
    std::size_t TakeSendable(const PeerAddress& peer, OutBatch& batch);
    void ReleaseRecord(PendingRecord* record);
    void EraseIfIdle(std::map<PeerAddress, SendWindow>::iterator window);
    void AbandonMessage(const PendingRecord& given, std::vector<GiveUp>& events);
    // Adds one fragment; returns the finished message, or nothing while it is incomplete.
    std::unique_ptr<Reassembly> Collect(const PeerAddress& peer, std::uint16_t messageId,
                                        std::uint16_t total, std::uint16_t offset,
                                        const std::uint8_t* data, std::uint16_t len);
    Reassembly* OpenEntry(SourceShare& share, std::uint16_t messageId, std::uint16_t total);
    std::unique_ptr<Reassembly> TakeEntry(SourceShare& share, std::size_t index);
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
    std::map<PeerAddress, SendWindow> windows_;
    std::size_t waiting_ = 0;

    mutable std::mutex reassemblyLock_;
    std::map<PeerAddress, SourceShare> reassembly_;
    std::set<PeerAddress> pinned_;
    std::size_t openEntries_ = 0, openBytes_ = 0;          // everything held
    std::size_t strangerEntries_ = 0, strangerBytes_ = 0;  // held for unpinned sources

    // Touched only by the receive thread (and by switching off once it has stopped).
    DuplicateFilter duplicates_{packudp::kDuplicateKeys + 1};
    std::unique_ptr<AckBatch> acks_;

    // The timer's own scratch space, reused from pass to pass.
    std::atomic<bool> inTimer_{false};
    std::uint32_t timerTicks_ = 0;
    std::vector<std::uint8_t> resendBytes_;
    std::vector<TDatagram> resendItems_;
};

}  // namespace kal
