/*
 * Receives one user's stream over two sockets: a control socket that registers and a media socket
 * that subscribes and takes in payloads. Start sends the first registration and Step repeats it
 * until OnAnswer, on the control socket's thread, accepts or refuses. Acceptance points the media
 * socket at the address in the answer and sends the channel mask, which may have been set
 * beforehand. Payloads then pass from the media socket through OnData to OnAVPack. The state and
 * the subscribed flag are shared between the threads, and lock_ keeps an answer from overlapping
 * Stop's teardown or a subscription.
 */
#include "avengine/RecvClient.h"

#include "avengine/MediaRelayPackets.h"

namespace kal {

TRecvClient::TRecvClient(std::uint32_t userId, std::uint32_t videoSingle, const Clock& clock)
    : clock_(clock),
      userId_(userId),
      videoSingle_(videoSingle),
      media_(TBufferUDP::kSlotCount, TBufferUDP::kSlotSize, clock) {
    // Both handlers are installed before either socket is opened, so no receive thread runs
    // without them.
    control_.SetOnRecv([this](std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                              std::size_t len) { OnAnswer(ip, port, buf, len); });
    // Only media datagrams from the media address get this far; anything raw is dropped.
    media_.OnData = [this](std::uint8_t channel, const std::uint8_t* data, std::size_t len) {
        if (OnData) OnData(channel, data, len);
    };
}

// Both receive threads end before the members their handlers use are freed.
TRecvClient::~TRecvClient() { Stop(); }

void TRecvClient::Start(std::uint32_t ip, std::uint16_t port) {
    Stop();
    controlIP_ = ip;
    controlPort_ = port;
    // Set before the first registration leaves, because OnAnswer drops answers that arrive in the
    // Idle state.
    state_ = TRelayState::Connecting;
    control_.SetPort(0);
    control_.SetActive(true);
    tag_ = 0;
    retry_.Start(clock_.Now());
    // Sends at once instead of waiting a period: attempts fall due at 0, 2000, up to 18000 ms, and
    // the eleventh call, at 20000 ms, gives up.
    RetryStep();
}

void TRecvClient::Stop() {
    retry_.Stop();
    keepAlive_.Stop();
    {
        std::lock_guard guard(lock_);
        // An answer waiting for the lock finds Idle once it gets in and returns, so it cannot
        // reopen the media socket after this Stop.
        state_ = TRelayState::Idle;
        // The leave needs the media socket still open and its peer set, so it goes out before
        // SetActive(false).
        if (subscribed_.load() && media_.GetActive()) {
            const RelayBytes leave = MakeLeave(userId_);
            media_.SendRaw(leave.data(), leave.size());
            media_.SendRaw(leave.data(), leave.size());
        }
        subscribed_ = false;
        media_.SetActive(false);
    }
    // Outside the lock: the control thread may be waiting for it in an answer.
    control_.SetActive(false);
}

void TRecvClient::SetChannel(int channel, bool enable) {
    std::uint32_t mask = mask_.load();
    if (channel == 0) {
        mask = enable ? kAllChannels : 0;
    } else if (channel >= 1 && channel <= kMediaChannels) {
        // Channel 2, for example, gives bit 1, value 2; enabling it on mask 1 makes 3, and
        // disabling it again leaves 1.
        const std::uint32_t bit = 1u << (channel - 1);
        mask = enable ? (mask | bit) : (mask & ~bit);
    } else {
        return;
    }
    // An unchanged mask sends nothing. A change made before acceptance is only stored, and
    // OnAnswer sends it with the first subscription.
    if (mask_.exchange(mask) != mask) Subscribe();
}

void TRecvClient::Subscribe() {
    std::lock_guard guard(lock_);
    if (subscribed_.load()) SendSubscription();
}

void TRecvClient::SendSubscription() {
    const RelayBytes sub = MakeSubscribe(userId_, mask_.load());
    media_.SendRaw(sub.data(), sub.size());
}

// Works from one snapshot of the state, so an answer arriving during the call takes effect on the
// timers at the next Step.
void TRecvClient::Step(std::uint32_t now) {
    const TRelayState state = state_.load();
    if (state == TRelayState::Connecting) {
        if (retry_.Due(now)) RetryStep();
    } else {
        retry_.Stop();
    }
    if (state == TRelayState::Accepted) {
        // The first Step after acceptance only starts the timer, since OnAnswer has already
        // subscribed; the first repeat comes a full period later.
        if (!keepAlive_.Enabled())
            keepAlive_.Start(now);
        else if (keepAlive_.Due(now))
            Subscribe();
    } else {
        keepAlive_.Stop();
    }
    // A refusal arrives on the control socket's own thread, which cannot close its socket.
    if (state == TRelayState::Refused && control_.GetActive()) control_.SetActive(false);
    media_.Step(now);
}

void TRecvClient::RetryStep() {
    tag_ += 1;
    if (tag_ > kMaxRegistrations) {
        retry_.Stop();
        auto registering = TRelayState::Connecting;
        // The answer may be accepted on the other thread at this very moment. The exchange
        // succeeds only from Connecting, so an acceptance that came first is kept and the socket
        // stays open.
        if (state_.compare_exchange_strong(registering, TRelayState::NoAnswer))
            control_.SetActive(false);
        return;
    }
    const RelayBytes reg =
        MakeMediaRegister(kReceiverRegister, RegistrationText(videoSingle_), userId_);
    control_.SendBuf(controlIP_.load(), controlPort_.load(), reg.data(), reg.size());
}

void TRecvClient::OnAnswer(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                           std::size_t len) {
    if (ip != controlIP_.load() || port != controlPort_.load()) return;
    const auto answer = ParseReceiverAnswer(buf, len);
    if (!answer) return;
    std::lock_guard guard(lock_);
    const TRelayState state = state_.load();
    // Answers to repeated registrations are taken while Accepted too; each one updates the media
    // address and subscribes again.
    if (state != TRelayState::Connecting && state != TRelayState::Accepted) return;
    if (answer->mediaIP == 0) {
        // A refusal counts only before the first subscription; later ones leave the running stream
        // alone.
        if (!subscribed_.load()) state_ = TRelayState::Refused;
        return;
    }
    mediaIP_ = answer->mediaIP;
    mediaPort_ = answer->mediaPort;
    text_ = answer->text;
    // The peer is set before the socket opens and before the subscription, which SendRaw directs
    // to that peer.
    media_.SetPeer(answer->mediaIP, answer->mediaPort);
    if (!media_.GetActive()) media_.SetActive(true);
    state_ = TRelayState::Accepted;
    subscribed_ = true;
    SendSubscription();
}

std::string TRecvClient::Text() const {
    std::lock_guard guard(lock_);
    return text_;
}

TkalRecvUDP::TkalRecvUDP(const Clock& clock) : clock_(clock) {}

TkalRecvUDP::~TkalRecvUDP() { Stop(); }

void TkalRecvUDP::Start(std::uint32_t watchedUserId, std::uint32_t controlIP,
                        std::uint16_t controlPort, std::uint32_t videoSingle,
                        std::uint32_t channelMask) {
    StartClient(watchedUserId, false, controlIP, controlPort, videoSingle, channelMask);
}

void TkalRecvUDP::StartClient(std::uint32_t watchedUserId, bool isSelf, std::uint32_t controlIP,
                              std::uint16_t controlPort, std::uint32_t videoSingle,
                              std::uint32_t channelMask) {
    Stop();
    userId_ = watchedUserId;
    isSelf_ = isSelf;
    client_ = std::make_unique<TRecvClient>(watchedUserId, videoSingle, clock_);
    // The mask is filled in before Start, so the first subscription already carries it. A mask of
    // 3 enables channels 1 and 2.
    for (int channel = 1; channel <= kMediaChannels; ++channel)
        if (channelMask & (1u << (channel - 1))) client_->SetChannel(channel, true);
    // The handler and active_ are both set before Start, because the media thread may read them as
    // soon as an answer opens the socket.
    client_->OnData = [this](std::uint8_t channel, const std::uint8_t* data, std::size_t len) {
        if (active_.load() && !isSelf_.load() && OnAVPack) OnAVPack(channel, data, len);
    };
    active_ = true;
    client_->Start(controlIP, controlPort);
}

void TkalRecvUDP::Start(std::uint32_t watchedUserId, bool isSelf, std::uint32_t controlIP,
                        std::uint16_t controlPort, bool video, bool audio,
                        std::uint32_t videoSingle) {
    std::uint32_t mask = 0;
    // Video and audio together give 1 | 2 = 3; the own stream keeps mask 0.
    if (video && !isSelf) mask |= 1u << 0;
    if (audio && !isSelf) mask |= 1u << 1;
    StartClient(watchedUserId, isSelf, controlIP, controlPort, videoSingle, mask);
}

void TkalRecvUDP::Stop() {
    // Cleared first, so payloads checked while the client is being destroyed are no longer raised.
    active_ = false;
    client_.reset();
}

void TkalRecvUDP::SetChannel(int channel, bool enable) {
    if (client_) client_->SetChannel(channel, enable);
}

void TkalRecvUDP::Step(std::uint32_t now) {
    if (client_) client_->Step(now);
}

TRelayState TkalRecvUDP::State() const { return client_ ? client_->State() : TRelayState::Idle; }

}  // namespace kal
