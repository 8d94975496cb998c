#include "avengine/AVStreamRecv.h"

#include <exception>

namespace kal {

namespace {
constexpr std::uint32_t kVideoMask = 1u << (TAVStreamRecv::kVideoChannel - 1);
constexpr std::uint32_t kAudioMask = 1u << (TAVStreamRecv::kAudioChannel - 1);
}  // namespace

TAVStreamRecv::TAVStreamRecv(MediaBackends backends, const Clock& clock)
    : audio_(std::move(backends), clock), recv_(clock) {
    recv_.OnAVPack = [this](std::uint8_t channel, const std::uint8_t* data, std::size_t size) {
        Route(channel, data, size);
    };
}

TAVStreamRecv::~TAVStreamRecv() { Stop(); }

void TAVStreamRecv::SetVideoHandler(VideoHandler handler) {
    std::lock_guard guard(routeLock_);
    video_ = std::move(handler);
}

void TAVStreamRecv::Start(std::uint32_t userId, const std::string& nickName, std::uint8_t flag,
                          std::uint32_t relayIP, std::uint16_t relayPort,
                          std::uint32_t registration) {
    Stop();
    userId_ = userId;
    const bool own = flag != 0;
    audio_.Start(userId, nickName, own, relayIP, relayPort);
    audioPaused_ = false;
    {
        std::lock_guard guard(routeLock_);
        routing_ = true;
        routedVideo_ = 0;
        routedAudio_ = 0;
    }
    // The own stream (a set flag) asks for nothing: it is only registered.
    recv_.Start(userId, relayIP, relayPort, registration, own ? 0 : kVideoMask | kAudioMask);
    active_ = true;
}

void TAVStreamRecv::Stop() {
    active_ = false;
    // No more payloads: the relay receiver's media thread is joined here...
    recv_.Stop();
    // ...and a delivery that had already begun is waited for under the router's lock.
    {
        std::lock_guard guard(routeLock_);
        routing_ = false;
    }
    audio_.Stop();
    audioPaused_ = false;
}

void TAVStreamRecv::PauseAudio() {
    audioPaused_ = true;
    audio_.Pause();
}

void TAVStreamRecv::ResumeAudio() {
    audioPaused_ = false;
    if (audio_.Started()) audio_.Resume();
}

void TAVStreamRecv::Step(std::uint32_t now) {
    if (!active_) return;
    recv_.Step(now);
    audio_.Step();
}

void TAVStreamRecv::Route(std::uint8_t channel, const std::uint8_t* data, std::size_t size) {
    std::lock_guard guard(routeLock_);
    if (!routing_) return;
    // A receiver that fails on one payload must not end the relay's media thread.
    try {
        if (channel == kVideoChannel) {
            ++routedVideo_;
            if (video_) video_(data, size);
        } else if (channel == kAudioChannel) {
            ++routedAudio_;
            audio_.Add(data, size);
        }
    } catch (const std::exception&) {
    }
}

std::uint64_t TAVStreamRecv::Routed(std::uint8_t channel) const {
    std::lock_guard guard(routeLock_);
    if (channel == kVideoChannel) return routedVideo_;
    if (channel == kAudioChannel) return routedAudio_;
    return 0;
}

}  // namespace kal
