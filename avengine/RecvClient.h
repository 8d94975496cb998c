#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "avengine/BufferUDP.h"
#include "avengine/SendClient.h"
#include "kalVCL/kalUdp/Udp.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"

namespace kal {

// Watches one user's stream: registers at the relay's control address as a receiver (1501,
// every 2000 ms, up to ten times), learns from the answer (1502) the media address the relay
// sends from, subscribes there to the wanted channels (1001; again every 30 s and whenever the
// mask changes) and leaves (1002, twice) on Stop. Answers count only from the control address
// and media only from the media address that the answer named.
//
// Threads: Start, Stop, SetChannel and Step on the owner's thread; the answer on the control
// socket's receive thread; OnData on the media socket's receive thread.
class TRecvClient {
public:
    using DataEvent =
        std::function<void(std::uint8_t channel, const std::uint8_t* data, std::size_t len)>;

    static constexpr std::uint32_t kRetryMs = 2000;
    static constexpr std::uint32_t kKeepAliveMs = 30000;
    static constexpr int kMaxRegistrations = 10;
    // SetChannel(0, true): channels 1..24.
    static constexpr std::uint32_t kAllChannels = 0xFFFFFF;

    TRecvClient(std::uint32_t userId, std::uint32_t videoSingle,
                const Clock& clock = SystemClock::Instance());
    ~TRecvClient();
    TRecvClient(const TRecvClient&) = delete;
    TRecvClient& operator=(const TRecvClient&) = delete;

    void Start(std::uint32_t ip, std::uint16_t port);
    void Stop();
    // Channel 0: all of 1..24 or none; 1..32: that channel's bit; others nothing. A change
    // is subscribed at once when subscribed.
    void SetChannel(int channel, bool enable);
    void Subscribe();
    // The registration retries, the keep-alive and the media socket's missing scan.
    void Step(std::uint32_t now);

    TRelayState State() const { return state_.load(); }
    bool Subscribed() const { return subscribed_.load(); }
    std::uint32_t ChannelMask() const { return mask_.load(); }
    std::uint32_t UserID() const { return userId_; }
    std::uint32_t MediaIP() const { return mediaIP_.load(); }
    std::uint16_t MediaPort() const { return mediaPort_.load(); }
    std::string Text() const;
    int Registrations() const { return tag_; }
    TUDP& ControlSocket() { return control_; }
    TBufferUDP& MediaSocket() { return media_; }

    DataEvent OnData;

private:
    void RetryStep();
    void OnAnswer(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf, std::size_t len);
    void SendSubscription();

    const Clock& clock_;
    const std::uint32_t userId_;
    const std::uint32_t videoSingle_;
    std::atomic<std::uint32_t> controlIP_{0};
    std::atomic<std::uint16_t> controlPort_{0};
    std::atomic<TRelayState> state_{TRelayState::Idle};
    std::atomic<bool> subscribed_{false};
    std::atomic<std::uint32_t> mask_{0};
    std::atomic<std::uint32_t> mediaIP_{0};
    std::atomic<std::uint16_t> mediaPort_{0};

    // Serialises the answer (control thread) against Start, Stop and the subscriptions, so
    // that the media socket is switched and addressed by one thread at a time.
    mutable std::mutex lock_;
    std::string text_;
    // The owner's thread only.
    IntervalTimer retry_{kRetryMs};
    IntervalTimer keepAlive_{kKeepAliveMs};
    int tag_ = 0;

    TUDP control_;
    TBufferUDP media_;
};

// The component that a received-stream panel owns for one watched user: a TRecvClient made on
// Start and freed on Stop, raising OnAVPack for every media payload (on the media socket's
// receive thread: handlers must be thread-safe).
class TkalRecvUDP {
public:
    using AVPackEvent =
        std::function<void(std::uint8_t channel, const std::uint8_t* data, std::size_t len)>;

    explicit TkalRecvUDP(const Clock& clock = SystemClock::Instance());
    ~TkalRecvUDP();
    TkalRecvUDP(const TkalRecvUDP&) = delete;
    TkalRecvUDP& operator=(const TkalRecvUDP&) = delete;

    // Watches `watchedUserId` through the relay's control address; `channelMask` bit n-1 asks
    // for channel n (1 video, 2 audio; 0 subscribes nothing, as for the own stream).
    void Start(std::uint32_t watchedUserId, std::uint32_t controlIP, std::uint16_t controlPort,
               std::uint32_t videoSingle, std::uint32_t channelMask);
    void Stop();
    void SetChannel(int channel, bool enable);
    void Step(std::uint32_t now);

    // The chat-room program's shape: no nickname; for the own stream (`isSelf`) nothing is
    // subscribed and OnAVPack is never raised, whatever reaches the media socket.
    void Start(std::uint32_t watchedUserId, bool isSelf, std::uint32_t controlIP,
               std::uint16_t controlPort, bool video, bool audio, std::uint32_t videoSingle);
    bool IsSelf() const { return isSelf_.load(); }

    bool Active() const { return active_.load(); }
    TRelayState State() const;
    std::uint32_t UserID() const { return userId_; }
    // The running client (null when stopped); for the owner's thread.
    TRecvClient* Client() { return client_.get(); }

    AVPackEvent OnAVPack;

private:
    void StartClient(std::uint32_t watchedUserId, bool isSelf, std::uint32_t controlIP,
                     std::uint16_t controlPort, std::uint32_t videoSingle,
                     std::uint32_t channelMask);

    const Clock& clock_;
    std::uint32_t userId_ = 0;
    std::atomic<bool> active_{false};
    // The chat-room program's own-stream flag.
    std::atomic<bool> isSelf_{false};
    std::unique_ptr<TRecvClient> client_;
};

}  // namespace kal
