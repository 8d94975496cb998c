#include "chatroom/media/RoomAVSend.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "chatroom/media/VideoCompress.h"
#include "chatroom/media/kalAVRecv.h"
#include "chatroom/media/kalAudioRecv.h"
#include "chatroom/media/kalAudioSend.h"

namespace kal::room {
namespace {

constexpr int kKeyInterval = 15;
constexpr int kFrameRate = 8;

// The H.264 compressor as the sender's part. Its frame rate is the compress frame rate it was
// created with; a change of the rate limit holds at once, handed over on the capture thread.
class TRoomVideoCompressor final : public TSendVideoCompressor {
public:
    explicit TRoomVideoCompressor(const Clock& clock) : compress_(clock) {}

    void Configure(int keyInterval, int compressFrameRate, int) override {
        compress_.KeyInterval = keyInterval;
        compress_.FrameRate = compressFrameRate;
        rateLimit_ = compressFrameRate;
    }
    void SetCompressFrameRate(int framesPerSecond) override { rateLimit_ = framesPerSecond; }
    void Start() override {
        compress_.CompressFrameRate = rateLimit_;
        compress_.Start();
    }
    void Stop() override { compress_.Stop(); }
    int Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                 const std::uint8_t*& outFrame) override {
        compress_.CompressFrameRate = rateLimit_;
        return compress_.Compress(frame, size, outLen, outFrame);
    }

private:
    TVideoCompress compress_;
    std::atomic<int> rateLimit_{kFrameRate};
};

// The MP3 microphone sender as the sender's part. Its level goes to the room's audio
// receivers it knows; the panels' receivers are the engine's, so one silent receiver of the
// room's kind stands for all of them and hands each level on.
class TRoomAudioSend final : public TSendAudio {
public:
    TRoomAudioSend(MediaBackends backends, const Clock& clock)
        : send_(backends, clock), levelTap_(backends, clock) {
        levelTap_.OnVolumeChange = [this](TkalAudioRecv&, int volume) {
            for (TAVLocalReceiver* r : receivers_) r->LocalLevel(volume);
        };
    }
    ~TRoomAudioSend() override {
        send_.Stop();
        send_.RemoveLevelReceiver(levelTap_);
    }

    void SetOnAudioData(PacketEvent handler) override { send_.OnAudioData = std::move(handler); }
    void Start(std::uint32_t userId, std::uint32_t ip, std::uint16_t port) override {
        send_.Start(static_cast<std::int32_t>(userId), ip, port);
    }
    void Stop() override { send_.Stop(); }
    bool Active() const override { return send_.Active(); }
    bool SetEnableAudio(bool on) override {
        send_.SetEnableAudio(on);
        return !on || send_.HasAudio();
    }
    void AddLevelReceiver(TAVLocalReceiver& receiver) override {
        if (std::find(receivers_.begin(), receivers_.end(), &receiver) != receivers_.end()) return;
        receivers_.push_back(&receiver);
        if (receivers_.size() == 1) send_.AddLevelReceiver(levelTap_);
    }
    void RemoveLevelReceiver(TAVLocalReceiver& receiver) override {
        std::erase(receivers_, &receiver);
        if (receivers_.empty()) send_.RemoveLevelReceiver(levelTap_);
    }

private:
    TkalAudioSend send_;
    TkalAudioRecv levelTap_;
    std::vector<TAVLocalReceiver*> receivers_;
};

}  // namespace

std::unique_ptr<TkalAVSend> MakeRoomAVSend(MediaBackends backends, const Clock& clock) {
    TAVSendParts parts{std::make_unique<TRoomVideoCompressor>(clock),
                       std::make_unique<TRoomAudioSend>(backends, clock)};
    auto send = std::make_unique<TkalAVSend>(std::move(parts), std::move(backends), clock);
    send->SetVideoMode(TVideoDispMode::vm320);
    send->SetCaptureFrameRate(kFrameRate);
    send->SetCompressFrameRate(kFrameRate);
    send->SetKeyInterval(kKeyInterval);
    return send;
}

void TkalRoomAVSend::Attach(TRoomMicPanel& panel) {
    auto* recv = dynamic_cast<TkalAVRecv*>(&panel);
    if (!recv) return;
    send_.AttachVideoRecv(recv->kalVideoRecv());
    send_.AttachAudioRecv(recv->kalAudioRecv());
}

void TkalRoomAVSend::Detach(TRoomMicPanel& panel) {
    auto* recv = dynamic_cast<TkalAVRecv*>(&panel);
    if (!recv) return;
    send_.DetachVideoRecv(recv->kalVideoRecv());
    send_.DetachAudioRecv(recv->kalAudioRecv());
}

}  // namespace kal::room
