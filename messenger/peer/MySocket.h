#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "messenger/peer/PeerRecords.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"

namespace kal {

// The socket of a channel, injected so that tests run the channel on a recording fake. The
// program's transport is a ThxUDPSocket bound to a free port (UdpPeerTransport).
struct PeerTransport {
    virtual ~PeerTransport() = default;
    virtual bool SendTo(std::uint32_t ip /*host order*/, std::uint16_t port,
                        const std::uint8_t* data, std::size_t size) = 0;
    virtual std::uint16_t LocalPort() const = 0;
    // The own address on the interface that reaches `ip` (host order): a connected datagram
    // socket's name, never the host name's address (127.0.1.1 on Debian).
    virtual std::uint32_t LocalAddressToward(std::uint32_t ip, std::uint16_t port) const;
    // Called once OnReceive is set: nothing is handed on before.
    virtual void Start() {}
    // Raised on the transport's receive thread with the source address (host order).
    std::function<void(std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                       std::size_t size)>
        OnReceive;
};

// The program's transport: a ThxUDPSocket on a free port with its receive thread.
std::unique_ptr<PeerTransport> MakeUdpPeerTransport();

// An event of the channel that its owner sets while the receive thread may raise it: set and
// raised under its own lock, so that once an assignment returns the handler it replaced is no
// longer running and the owner may free what that handler used. A handler may set events
// itself (the lock is re-entrant); raised only when set.
template <class Signature>
class PeerEvent;
template <class... Args>
class PeerEvent<void(Args...)> {
public:
    PeerEvent() = default;
    PeerEvent(const PeerEvent&) = delete;
    PeerEvent& operator=(const PeerEvent&) = delete;

    template <class F>
    PeerEvent& operator=(F&& handler) {
        std::lock_guard guard(lock_);
        handler_ = std::forward<F>(handler);
        return *this;
    }
    explicit operator bool() const {
        std::lock_guard guard(lock_);
        return static_cast<bool>(handler_);
    }
    void operator()(Args... args) const {
        std::lock_guard guard(lock_);
        if (handler_) handler_(args...);
    }
    // A copy of the handler as it stands, to be called later without the event.
    std::function<void(Args...)> Handler() const {
        std::lock_guard guard(lock_);
        return handler_;
    }

private:
    mutable std::recursive_mutex lock_;
    std::function<void(Args...)> handler_;
};

// The bulk-data channel of one peer session. It registers with the transfer server, starts
// relayed through it, exchanges addresses and punches towards the peer, and goes direct once a
// punch answer through the server names an address that this channel punched.
//
// Nothing here sleeps on the owner's thread: registration attempts, Connect's pauses and the
// keep-alive and rate ticks are steps that the owner's timer drives through Step() with the
// same spacing on the wire. Records arrive on the transport's receive thread, where the events
// are raised. The mode and the addresses are guarded, as senders on other threads read them
// while the receive thread replaces them.
class TMySocket {
public:
    static constexpr int kRegisterAttempts = 51;
    static constexpr std::uint32_t kRegisterSpacingMs = 100;
    static constexpr std::uint32_t kKeepAliveMs = 30000;
    static constexpr std::uint32_t kRateMs = 1000;
    static constexpr std::size_t kRateSlots = 60;

    // `serverAddress` in network byte order, as the session's configuration holds it.
    TMySocket(std::uint32_t ownId, std::uint32_t peerId, std::uint32_t serverAddress,
              std::uint32_t serverPort, std::unique_ptr<PeerTransport> transport = {},
              const Clock& clock = SystemClock::Instance());
    ~TMySocket();
    TMySocket(const TMySocket&) = delete;
    TMySocket& operator=(const TMySocket&) = delete;

    // Address exchange, punches and punch request; after the peer's four fields are set.
    // Called before the server has answered the registration, it returns at once and the
    // exchange starts on the owner's step after the answer (or after the last attempt), so
    // that the exchange carries the own public address whenever the server gave one.
    void Connect();
    // The owner's timer: due registration attempts, pauses, keep-alive and rate ticks.
    void Step();
    // When Step next has something to do (for owners that schedule their timer).
    std::uint32_t NextDue() const;

    // One record each, per Mode; true when the socket took the datagram. A record of the
    // wrong size is refused. In relay mode the copy that goes out carries the peer's public
    // address in its relay-target fields.
    bool SendFileData(const std::uint8_t* record, std::size_t size);       // 0x98, 1448 bytes
    bool SendFileRequest(const std::uint8_t* record, std::size_t size);    // 0x99, 136 bytes
    bool SendSessionHeader(const std::uint8_t* header, std::size_t size);  // 0xB8, 56 bytes
    // 0xB7: the payload length is the header's chunk length (+16), at most 2048.
    bool SendSessionData(const std::uint8_t* header, const std::uint8_t* payload);
    // A whole frame of `total` bytes as 0xB7 chunks of ChunkSize, paced by Pause; returns at
    // once (false) when `shutDown` turns true. `header` is the caller's 56-byte header; its
    // total-length field (+20) is set to `total`.
    bool SendSessionFrame(const std::uint8_t* header, const std::uint8_t* data, std::size_t total,
                          const std::atomic<bool>* shutDown = nullptr);

    // Fields of the channel.
    std::uint32_t OwnId() const { return ownId_; }
    std::uint32_t PeerId() const { return peerId_; }
    std::string ServerIP() const { return peer::DottedText(server_.ip); }
    std::uint32_t ServerPort() const { return server_.port; }
    std::uint8_t Mode() const;  // 1 relayed, 0 direct
    std::string PeerLanIP() const;
    std::uint32_t PeerLanPort() const;
    std::string PeerPublicIP() const;
    std::uint32_t PeerPublicPort() const;
    // The owner sets the peer's addresses from the enciphered negotiation; their addresses
    // become ones that the peer may send from.
    void SetPeerLanIP(const std::string& ip);
    void SetPeerLanPort(std::uint32_t port);
    void SetPeerPublicIP(const std::string& ip);
    void SetPeerPublicPort(std::uint32_t port);
    // Another address that the negotiation gave for the peer (dotted text).
    void AllowPeerIP(const std::string& ip);
    std::string LocalLanIP() const;
    std::uint32_t LocalLanPort() const;
    std::string LocalPublicIP() const;
    std::uint32_t LocalPublicPort() const;
    std::string DirectIP() const;
    std::uint32_t DirectPort() const;
    bool Registering() const { return registering_.load(); }
    std::uint32_t CreatedTick() const { return createdTick_; }
    std::uint32_t ChunkSize = 0;

    // Events; the receive thread raises the record ones with the channel's slot for the kind.
    PeerEvent<void(const std::uint8_t* record)> OnFileData;       // 1448 bytes
    PeerEvent<void(const std::uint8_t* record)> OnFileRequest;    // 136 bytes
    PeerEvent<void(const std::uint8_t* header)> OnSessionHeader;  // 56 bytes
    PeerEvent<void(const std::uint8_t* header, const std::uint8_t* payload)> OnSessionData;
    PeerEvent<void(const std::uint8_t* record)> OnType9E;  // 1012 bytes
    PeerEvent<void(const std::uint8_t* record, const std::uint8_t* payload)> OnTypeA7;
    PeerEvent<void(const std::string& rate)> OnRate;
    PeerEvent<void()> OnRegisterFailed;
    PeerEvent<void()> OnRegistered;
    // How the frame sender waits between chunks (a thread sleep; tests step a fake clock).
    std::function<void(std::uint32_t ms)> Pause;

    // The rate text of an average in bytes per second ("1023bps", "1Kbps", "2Mbps").
    static std::string RateText(std::uint32_t average);
    // Nearest integer, halves to even.
    static std::int64_t RoundHalfEven(double value);

private:
    struct Scheduled {
        std::uint32_t due;
        std::function<void()> action;
    };

    void Receive(std::uint32_t ip, std::uint16_t port, const std::uint8_t* data, std::size_t size);
    void Dispatch(std::uint8_t type, const peer::PeerAddress& from, const std::uint8_t* record,
                  std::size_t recordSize, const std::uint8_t* rest, std::size_t restSize);
    bool FromServer(const peer::PeerAddress& from) const;
    bool FromPeer(const peer::PeerAddress& from) const;  // any port of a host named for the peer
    bool FromConfirmedPeer(const peer::PeerAddress& from) const;

    void ConnectNow();
    void RegisterAttempt(int attempt);
    // The attempts are over; true when a Connect was waiting for them.
    bool EndRegistration();
    void SendRegister();
    void SendAddressExchange();
    void Punch();
    void PunchAddress(const peer::PeerAddress& to);
    void SendPunchRequest();
    void AnswerPunch(const std::uint8_t* punch, const peer::PeerAddress& from);
    void TakePunchAnswer(const std::uint8_t* record);
    void TakeRegisterAnswer(const std::uint8_t* record);
    void TakeAddressExchange(const std::uint8_t* record);
    void TakeRateProbe(const std::uint8_t* record);
    void KeepAliveTick();
    void RateTick();

    void Schedule(std::uint32_t delay, std::function<void()> action);
    bool SendRelayed(std::uint8_t type, std::span<const std::uint8_t> record,
                     std::span<const std::uint8_t> payload = {});
    bool SendDirect(const peer::PeerAddress& to, std::uint8_t type,
                    std::span<const std::uint8_t> record,
                    std::span<const std::uint8_t> payload = {});
    // Relayed with the peer's public address in the record, or direct, per Mode.
    bool SendPerMode(std::uint8_t type, const std::uint8_t* record, std::size_t size,
                     std::span<const std::uint8_t> payload = {});
    bool Transmit(const peer::PeerAddress& to, std::span<const std::uint8_t> datagram);

    const std::uint32_t ownId_;
    const std::uint32_t peerId_;
    const peer::PeerAddress server_;
    const Clock& clock_;
    const std::uint32_t createdTick_;
    std::atomic<bool> registering_{true};

    mutable std::mutex lock_;  // guards what follows up to the next blank line
    std::uint8_t mode_ = 1;
    bool registrationOver_ = false;  // every attempt went unanswered
    bool connectWaiting_ = false;    // Connect was called before the registration ended
    peer::PeerAddress peerLan_, peerPublic_, localLan_, localPublic_, direct_;
    std::set<std::uint32_t> allowedPeerIps_;
    std::set<peer::PeerAddress> punched_;
    static constexpr std::size_t kMaxPunchSources = 8;
    std::set<peer::PeerAddress> punchSources_;  // where the peer's punches came from
    std::vector<Scheduled> schedule_;
    IntervalTimer keepAlive_{kKeepAliveMs};
    IntervalTimer rate_{kRateMs};

    // Receive thread only: the last record of each kind and the payload area.
    std::array<std::uint8_t, 2048> payload_{};
    std::array<std::vector<std::uint8_t>, 256> slots_;
    std::array<std::uint32_t, kRateSlots> rateSlots_{};
    std::size_t rateIndex_ = 0;

    std::unique_ptr<PeerTransport> transport_;
};

}  // namespace kal
