/*
 * Turns camera frames into BGR pictures of a fixed size at a limited rate. Offer gets each frame
 * from the sink, applies the rate limit and leaves it in the single slot waiting_; Run takes it
 * from there on the worker thread, converts it and calls onFrame_. lock_ covers the slot and
 * capturing_, and wake_ signals a change in either. Start launches the worker before the camera,
 * and Stop ends them in the reverse order.
 */
#include "platform/media/CameraFrameSource.h"

#include <QCamera>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <limits>
#include <utility>
#include <vector>

#include "platform/media/VideoFrameConverter.h"

namespace kal {
namespace {

constexpr int kMaxWidth = 640;
constexpr int kMaxHeight = 480;

// The camera mode that needs the least scaling: the smallest one that covers the asked size at
// the asked rate, else the largest; raw pixels before JPEG at the same size.
QCameraFormat ClosestFormat(const QCameraDevice& device, int width, int height, int fps) {
    QCameraFormat best;
    long long bestScore = std::numeric_limits<long long>::max();
    for (const QCameraFormat& format : device.videoFormats()) {
        const QSize size = format.resolution();
        const bool covers = size.width() >= width && size.height() >= height;
        const bool fast = format.maxFrameRate() >= static_cast<float>(fps);
        // For 640 × 480 asked, a 640 × 480 mode scores 307200 and 1280 × 720 scores 921600, while
        // 320 × 240, being too small, scores 999923200.
        long long score = covers ? 1LL * size.width() * size.height()
                                 : 1'000'000'000LL - 1LL * size.width() * size.height();
        // Speed outweighs size: a 640 × 480 mode that is too slow scores 2000307200 and loses to a
        // fast 320 × 240 one.
        if (!fast) score += 2'000'000'000LL;
        if (format.pixelFormat() == QVideoFrameFormat::Format_Jpeg) score += 1;
        if (score < bestScore) {
            bestScore = score;
            best = format;
        }
    }
    return best;
}

}  // namespace

CameraFrameSource::CameraFrameSource(std::optional<QCameraDevice> camera, const Clock& clock)
    : device_(std::move(camera)), clock_(clock) {
    QObject::connect(
        &sink_, &QVideoSink::videoFrameChanged, &sink_,
        [this](const QVideoFrame& frame) { Offer(frame); }, Qt::DirectConnection);
}

CameraFrameSource::~CameraFrameSource() { Stop(); }

bool CameraFrameSource::Start(int width, int height, int framesPerSecond, OnFrame onFrame) {
    const bool sized = width >= 1 && width <= kMaxWidth && height >= 1 && height <= kMaxHeight;
    if (!sized || framesPerSecond < 1 || !onFrame || thread_.joinable()) return false;
    {
        std::lock_guard guard(lock_);
        width_ = width;
        height_ = height;
        minGapMs_ = 1000.0 / framesPerSecond;
        onFrame_ = std::move(onFrame);
        // Otherwise the first frame after a restart could be dropped as too close to the previous
        // run's last.
        lastAccepted_.reset();
        waiting_.reset();
        capturing_ = true;
    }
    thread_ = std::thread([this] { Run(); });
    if (device_ && !StartCamera()) {
        Stop();
        return false;
    }
    return true;
}

bool CameraFrameSource::StartCamera() {
    if (device_->isNull()) return false;  // Qt would take some other camera for it
    camera_ = std::make_unique<QCamera>(*device_);
    session_ = std::make_unique<QMediaCaptureSession>();
    // The rate is recovered from the gap: 30 per second is stored as about 33.33 ms, and adding
    // 0.5 rounds the quotient back to 30.
    const QCameraFormat format =
        ClosestFormat(*device_, width_, height_, static_cast<int>(1000.0 / minGapMs_ + 0.5));
    if (!format.isNull()) camera_->setCameraFormat(format);
    session_->setCamera(camera_.get());
    session_->setVideoSink(&sink_);
    camera_->start();
    return camera_->error() == QCamera::NoError;
}

void CameraFrameSource::Stop() {
    if (camera_) camera_->stop();
    session_.reset();
    camera_.reset();
    {
        std::lock_guard guard(lock_);
        capturing_ = false;
        waiting_.reset();
    }
    wake_.notify_all();
    // lock_ must be free here, since Run needs it to see capturing_ go false. Calling Stop from
    // within onFrame_ would make the thread join itself.
    if (thread_.joinable()) thread_.join();
}

void CameraFrameSource::Offer(const QVideoFrame& frame) {
    {
        std::lock_guard guard(lock_);
        if (!capturing_ || !frame.isValid()) return;
        const std::uint32_t now = clock_.Now();
        // At 15 per second the gap is about 66.7 ms: after a frame at 0, one at 40 is dropped and
        // one at 80 is accepted.
        if (lastAccepted_ && TickDiff(now, *lastAccepted_) < minGapMs_) return;
        lastAccepted_ = now;
        waiting_ = frame;  // a shared handle: the pixels are not copied here
    }
    wake_.notify_all();
}

void CameraFrameSource::Run() {
    VideoFrameConverter converter;
    std::vector<std::uint8_t> bgr;
    std::unique_lock guard(lock_);
    while (true) {
        wake_.wait(guard, [this] { return !capturing_ || waiting_.has_value(); });
        if (!capturing_) return;
        QVideoFrame frame = std::move(*waiting_);
        waiting_.reset();
        const int width = width_;
        const int height = height_;
        guard.unlock();
        // bgr is reused for the next frame, so the pointer given to the callback is good only
        // during the call.
        if (converter.ToBottomUpBgr(frame, width, height, bgr)) {
            onFrame_(bgr.data(), bgr.size(), width, height);
            ++delivered_;
        }
        guard.lock();
    }
}

}  // namespace kal
