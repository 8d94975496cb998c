#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avengine/SenderParts.h"
#include "avengine/VideoCapture.h"
#include "avengine/VideoCompress.h"
#include "avengine/VideoPackage.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

class TGetTick;

// A receiver of a panel that the sender lends the own capture to: the video receiver then
// shows the own picture (each compressed frame, decoded at once), the audio receiver the own
// level, instead of a relay stream.
class TAVLocalReceiver {
public:
    virtual ~TAVLocalReceiver() = default;
    // Called on attach (true) and detach (false).
    virtual void SetLocalSource(bool attached) = 0;
    // A compressed frame of the own stream (header + data), on the capture thread.
    virtual void AddLocal(const std::uint8_t* frame, std::size_t size) {}
    // The own microphone's level (as AudioLevel computes it), on the sender's owner thread.
    virtual void LocalLevel(int level) {}
};

// The own picture, captured, compressed and cut into numbered, time-stamped chunks of at most
// 1000 data bytes, each raised through OnVideoData on the capture thread.
//
// The properties are kept by the sender and reach the capture and the compressor at the next
// Start; Start, Stop and the setters run on the owner's thread.
class TkalVideoSend {
public:
    static constexpr int kKeyInterval = 10;

    explicit TkalVideoSend(MediaBackends backends = {},
                           const Clock& clock = SystemClock::Instance());
    // The chat room's sender: its own compressor in place of the engine's (nullptr: the
    // engine's).
    TkalVideoSend(std::unique_ptr<TSendVideoCompressor> compressor, MediaBackends backends,
                  const Clock& clock = SystemClock::Instance());
    virtual ~TkalVideoSend();
    TkalVideoSend(const TkalVideoSend&) = delete;
    TkalVideoSend& operator=(const TkalVideoSend&) = delete;

    TVideoDispMode VideoMode() const { return videoMode_; }
    void SetVideoMode(TVideoDispMode value) { videoMode_ = value; }
    int CaptureFrameRate() const { return captureFrameRate_; }
    void SetCaptureFrameRate(int value) { captureFrameRate_ = value; }
    int VideoRate() const { return videoRate_; }
    void SetVideoRate(int value) { videoRate_ = value; }
    int CompressFrameRate() const { return compressFrameRate_; }
    void SetCompressFrameRate(int value);
    // Frames between key frames, given to the compressor at the next Start.
    int KeyInterval() const { return keyInterval_; }
    void SetKeyInterval(int value) { keyInterval_ = value; }

    // Starts the compressor and the capture (from the camera at captureIndex, or from
    // mediaFile when captureIndex is negative). Without a camera or a codec no chunks come;
    // nothing is reported.
    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t ip,
               std::uint16_t port, int captureIndex, const std::string& mediaFile);
    // The chat room's shorter start: no nickname (the kept one is emptied).
    void Start(std::uint32_t userId, std::uint32_t ip, std::uint16_t port, int captureIndex,
               const std::string& mediaFile);
    void Stop();
    bool Active() const { return active_; }
    bool Capturing() const { return capture_.Capturing(); }

    // Frames stop being taken while the capture keeps running.
    void Pause() { capture_.Pause(); }
    void Resume() { capture_.Resume(); }
    bool Paused() const { return capture_.Paused(); }

    // Panels that show the own picture get every compressed frame. Adding one twice keeps one
    // entry; removing one that is not there does nothing; neither tells the receiver.
    void AddListener(TAVLocalReceiver& listener);
    void RemoveListener(TAVLocalReceiver& listener);
    std::vector<TAVLocalReceiver*> Listeners() const;

    std::uint32_t UserID() const { return userId_; }
    const std::string& NickName() const { return nickName_; }
    TVideoCaptureForm& CaptureForm() { return capture_; }

    // Each chunk, on the capture thread; set before Start.
    std::function<void(const std::uint8_t* chunk, std::size_t size)> OnVideoData;

protected:
    const Clock& clock_;

private:
    void Frame(const std::uint8_t* frame, std::size_t size);

    TVideoDispMode videoMode_ = TVideoDispMode::vm176;
    int captureFrameRate_ = 8;
    int videoRate_ = static_cast<int>(TVideoRate::vr256);
    int compressFrameRate_ = 8;

    std::uint32_t userId_ = 0;
    std::string nickName_;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;

    int keyInterval_ = kKeyInterval;
    TVideoCaptureForm capture_;
    std::unique_ptr<TSendVideoCompressor> compress_;
    std::unique_ptr<TVideoSplitPackage> split_;
    std::unique_ptr<TGetTick> tick_;
    std::array<std::uint8_t, TVideoSplitPackage::kMaxChunk> chunk_{};
    mutable std::mutex listenersLock_;
    std::vector<TAVLocalReceiver*> listeners_;
    std::atomic<bool> active_{false};
};

}  // namespace kal
