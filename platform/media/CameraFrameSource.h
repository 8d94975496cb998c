#pragma once

#include <QCameraDevice>
#include <QVideoFrame>
#include <QVideoSink>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

class QCamera;
class QMediaCaptureSession;

namespace kal {

// A camera as a FrameSource: QCamera into a QVideoSink of the source's own, each accepted
// frame turned into bottom-up BGR24 of the asked size on a thread of the source's own (as the
// capture graph's streaming thread did). Frames closer together than the asked rate allows are
// dropped before anything is copied, as the capture form's throttle did; a frame that arrives
// while the thread still converts the last one replaces the one waiting.
// Start and Stop on the thread that made the source (the camera lives there).
class CameraFrameSource final : public FrameSource {
public:
    // Without a camera, frames come only from whoever feeds VideoSink().
    explicit CameraFrameSource(std::optional<QCameraDevice> camera = std::nullopt,
                               const Clock& clock = SystemClock::Instance());
    ~CameraFrameSource() override;

    // False for a size outside 1..640 × 1..480, a rate below 1, when running, or when the
    // camera cannot start.
    bool Start(int width, int height, int framesPerSecond, OnFrame onFrame) override;
    void Stop() override;

    // Where the camera's frames arrive; setVideoFrame on it feeds the source.
    QVideoSink* VideoSink() { return &sink_; }
    std::uint64_t FramesDelivered() const { return delivered_; }

private:
    void Offer(const QVideoFrame& frame);  // on whichever thread the sink reports
    void Run();
    bool StartCamera();

    const std::optional<QCameraDevice> device_;
    const Clock& clock_;
    QVideoSink sink_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> session_;

    std::mutex lock_;
    std::condition_variable wake_;
    bool capturing_ = false;
    std::optional<std::uint32_t> lastAccepted_;
    std::optional<QVideoFrame> waiting_;
    int width_ = 0;
    int height_ = 0;
    double minGapMs_ = 0;
    OnFrame onFrame_;
    std::thread thread_;
    std::atomic<std::uint64_t> delivered_ = 0;
};

}  // namespace kal
