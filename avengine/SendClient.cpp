/*
 * Registers the own user at the relay and sends media through the same socket once accepted. Start
 * sends the first registration, Step repeats it, and OnAnswer settles the state on the receive
 * thread using atomics alone. Producers enter through TkalSendUDP::SendData, which holds a lock
 * around the client pointer, and media is dropped until acceptance. TGetTick stands apart and
 * hands out increasing stamps without a lock.
 */
#include "avengine/SendClient.h"

#include "avengine/MediaRelayPackets.h"

namespace kal {

TSendClient::TSendClient(std::uint32_t userId, std::uint32_t videoSingle, const Clock& clock)
    : clock_(clock),
      userId_(userId),
      videoSingle_(videoSingle),
      endpoint_(TBufferUDP::kSlotCount, TBufferUDP::kSlotSize, clock) {
    endpoint_.SetOnRecv([this](std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                               std::size_t len) { OnAnswer(ip, port, buf, len); });
}

TSendClient::~TSendClient() { Stop(); }

void TSendClient::Start(std::uint32_t ip, std::uint16_t port) {
    Stop();
    state_ = TRelayState::Connecting;
    // The peer comes first: registrations go to it through SendRaw, and the endpoint filters
    // incoming datagrams by it.
    endpoint_.SetPeer(ip, port);
    endpoint_.SetPort(0);
    endpoint_.SetActive(true);
    tag_ = 0;
    retry_.Start(clock_.Now());
    // The first attempt is counted and sent here, not by the timer; ten go out 2000 ms apart
    // before the next call gives up.
    RetryStep();
}

void TSendClient::Stop() {
    retry_.Stop();
    state_ = TRelayState::Idle;
    accepted_ = false;
    endpoint_.SetActive(false);
}

bool TSendClient::SendData(std::uint8_t channel, const std::uint8_t* data, std::size_t len) {
    // Checked before the endpoint numbers the payload, so media dropped here uses up no sequence
    // number.
    if (!accepted_.load()) return false;
    return endpoint_.SendData(channel, data, len);
}

void TSendClient::Step(std::uint32_t now) {
    const TRelayState state = state_.load();
    if (state == TRelayState::Connecting) {
        if (retry_.Due(now)) RetryStep();
    } else {
        retry_.Stop();
    }
    // A refusal arrives on the socket's own thread, which cannot close its socket.
    if (state == TRelayState::Refused && endpoint_.GetActive()) endpoint_.SetActive(false);
    endpoint_.Step(now);
}

void TSendClient::RetryStep() {
    tag_ += 1;
    if (tag_ > kMaxRegistrations) {
        retry_.Stop();
        auto connecting = TRelayState::Connecting;
        // Gives up only if still Connecting; an acceptance that the receive thread stored first
        // wins and the socket stays open.
        if (state_.compare_exchange_strong(connecting, TRelayState::NoAnswer))
            endpoint_.SetActive(false);
        return;
    }
    const RelayBytes reg =
        MakeMediaRegister(kSenderRegister, RegistrationText(videoSingle_), userId_);
    endpoint_.SendRaw(reg.data(), reg.size());
}

void TSendClient::OnAnswer(std::uint32_t, std::uint16_t, const std::uint8_t* buf, std::size_t len) {
    // The endpoint lets through only what came from the relay's address and port.
    const auto answer = ParseSenderAnswer(buf, len);
    if (!answer) return;
    TRelayState state = state_.load();
    if (state != TRelayState::Connecting && state != TRelayState::Accepted) return;
    if (answer->userId == userId_ && answer->status == 0) {
        // If the state has moved on since it was loaded, for example to NoAnswer, the exchange
        // fails and accepted_ is left alone. A repeated acceptance simply succeeds again.
        if (state_.compare_exchange_strong(state, TRelayState::Accepted)) accepted_ = true;
        return;
    }
    // Once accepted, a later refusal is ignored and media keeps flowing.
    if (accepted_.load()) return;
    state_.compare_exchange_strong(state, TRelayState::Refused);
}

TkalSendUDP::TkalSendUDP(const Clock& clock) : clock_(clock) {}

TkalSendUDP::~TkalSendUDP() { Stop(); }

void TkalSendUDP::Start(std::uint32_t userId, std::uint32_t relayIP, std::uint16_t relayPort,
                        std::uint32_t videoSingle) {
    Stop();
    userId_ = userId;
    relayIP_ = relayIP;
    relayPort_ = relayPort;
    auto client = std::make_unique<TSendClient>(userId, videoSingle, clock_);
    // The client is started before it is published, so producers get false meanwhile instead of
    // waiting on the lock while the socket opens.
    client->Start(relayIP, relayPort);
    std::lock_guard guard(clientLock_);
    client_ = std::move(client);
}

void TkalSendUDP::Stop() {
    std::unique_ptr<TSendClient> client;
    {
        std::lock_guard guard(clientLock_);
        client = std::move(client_);
    }
    // Freed outside the lock: its socket's thread is joined, and producers must not wait on it.
}

bool TkalSendUDP::SendData(std::uint8_t channel, const std::uint8_t* data, std::size_t len) {
    // Held through the send, so Stop cannot take and free the client while a producer is using it.
    std::lock_guard guard(clientLock_);
    return client_ && client_->SendData(channel, data, len);
}

void TkalSendUDP::Step(std::uint32_t now) {
    // Read without the lock because client_ is replaced only on the owner's thread, which also
    // calls Step.
    if (client_) client_->Step(now);
}

bool TkalSendUDP::Registered() const {
    std::lock_guard guard(clientLock_);
    return client_ && client_->Accepted();
}

TRelayState TkalSendUDP::State() const {
    std::lock_guard guard(clientLock_);
    return client_ ? client_->State() : TRelayState::Idle;
}

bool TkalSendUDP::Started() const {
    std::lock_guard guard(clientLock_);
    return client_ != nullptr;
}

std::uint32_t TGetTick::Next() {
    std::uint32_t last = last_.load();
    for (;;) {
        std::uint32_t t = clock_.Now();
        // With last 1000, a tick of 1000 gives 1001, while a tick of 1005 is used as it is.
        if (t <= last) t = last + 1;
        // On failure the exchange reloads last with the other thread's stamp, and the loop
        // computes a new one above it.
        if (last_.compare_exchange_weak(last, t)) return t;
    }
}

}  // namespace kal
