#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "avengine/BufferUDP.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"

namespace kal {

// The states of a relay registration (sender and receiver alike).
enum class TRelayState : std::uint8_t {
    Idle = 0,
    Connecting = 1,  // registering
    Accepted = 2,    // the receiver's "subscribed"
    Refused = 3,
    NoAnswer = 4,
};

// Registers the own user at the media relay as a sender over one TBufferUDP, retrying every
// 2000 ms up to ten times, then carries the own channels' media through the same socket so that
// the receivers' resend requests come back to it. Only the relay's own address and port are
// heard: an answer or a resend request from anyone else is dropped.
//
// Threads: Start, Stop and Step on the owner's thread; the answer on the socket's receive
// thread, which changes only atomics (switching the socket off waits for the next Step);
// SendData on producer threads.
class TSendClient {
public:
    static constexpr std::uint32_t kRetryMs = 2000;
    static constexpr int kMaxRegistrations = 10;

    TSendClient(std::uint32_t userId, std::uint32_t videoSingle,
                const Clock& clock = SystemClock::Instance());
    ~TSendClient();
    TSendClient(const TSendClient&) = delete;
    TSendClient& operator=(const TSendClient&) = delete;

    // Registers from scratch at ip:port (stopping first): the first registration leaves now.
    void Start(std::uint32_t ip, std::uint16_t port);
    void Stop();
    // Media to the relay while accepted; dropped otherwise (false).
    bool SendData(std::uint8_t channel, const std::uint8_t* data, std::size_t len);
    // The retry timer and the endpoint's missing scan.
    void Step(std::uint32_t now);

    TRelayState State() const { return state_.load(); }
    bool Accepted() const { return accepted_.load(); }
    // Registrations sent since the last Start.
    int Registrations() const { return tag_; }
    std::uint32_t UserID() const { return userId_; }
    TBufferUDP& Endpoint() { return endpoint_; }

private:
    void RetryStep();
    void OnAnswer(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);

    const Clock& clock_;
    const std::uint32_t userId_;
    const std::uint32_t videoSingle_;
    std::atomic<TRelayState> state_{TRelayState::Idle};
    std::atomic<bool> accepted_{false};
    IntervalTimer retry_{kRetryMs};
    int tag_ = 0;
    TBufferUDP endpoint_;
};

// The component that the audio/video sender owns: a TSendClient made on Start and freed on
// Stop, so that every start begins with new sequence numbers.
class TkalSendUDP {
public:
    explicit TkalSendUDP(const Clock& clock = SystemClock::Instance());
    ~TkalSendUDP();
    TkalSendUDP(const TkalSendUDP&) = delete;
    TkalSendUDP& operator=(const TkalSendUDP&) = delete;

    void Start(std::uint32_t userId, std::uint32_t relayIP, std::uint16_t relayPort,
               std::uint32_t videoSingle);
    void Stop();
    // From producer threads; dropped unless started and accepted.
    bool SendData(std::uint8_t channel, const std::uint8_t* data, std::size_t len);
    void Step(std::uint32_t now);

    bool Registered() const;
    TRelayState State() const;
    bool Started() const;
    std::uint32_t UserID() const { return userId_; }
    std::uint32_t RelayIP() const { return relayIP_; }
    std::uint16_t RelayPort() const { return relayPort_; }
    // The running client (null when stopped); for the owner's thread.
    TSendClient* Client() { return client_.get(); }

private:
    const Clock& clock_;
    std::uint32_t userId_ = 0;
    std::uint32_t relayIP_ = 0;
    std::uint16_t relayPort_ = 0;
    // Producers read the client while the owner replaces it.
    mutable std::mutex clientLock_;
    std::unique_ptr<TSendClient> client_;
};

// A millisecond stamp that never repeats: the clock's tick, or one more than the last stamp
// when the tick has not moved past it (also across a wrap of the tick). Safe from any thread.
class TGetTick {
public:
    explicit TGetTick(const Clock& clock = SystemClock::Instance()) : clock_(clock) {}
    std::uint32_t Next();

private:
    const Clock& clock_;
    std::atomic<std::uint32_t> last_{0};
};

}  // namespace kal
