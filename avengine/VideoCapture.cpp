/*
 * Turns pictures from a camera or a media file into raw frames behind the video header and hands
 * them to the frame event. StartCapture fixes the size and rate, then sets capturing_; the source
 * calls Sample for each picture on its own thread. While capturing_ is false, Sample only records
 * a picture's size, which is how StartFile learns the size of a file. Afterwards it drops pictures
 * that are paused, too early or of the wrong size, and copies the rest into one reused buffer.
 */
#include "avengine/VideoCapture.h"

#include <chrono>
#include <cstring>

#include "platform/codec/VideoCodec.h"

namespace kal {

TVideoCaptureForm::TVideoCaptureForm(MediaBackends backends, const Clock& clock)
    : backends_(std::move(backends)), clock_(clock), buffer_(TVideoPackHeader::kMaxFrameBytes) {}

TVideoCaptureForm::~TVideoCaptureForm() { StopCapture(); }

bool TVideoCaptureForm::StartCapture() {
    StopCapture();
    // At least 1, because Throttled divides by it.
    frameRate_ = CaptureFrameRate > 0 ? CaptureFrameRate : 1;
    hasLast_ = false;
    // A negative index selects the file; without a file name nothing starts.
    const bool started = DeviceIndex >= 0 ? StartDevice() : !MediaFile.empty() && StartFile();
    if (!started) {
        source_.reset();
        return false;
    }
    startTick_ = clock_.Now();
    // Set last: from here on Sample reads the size and rate on the source's thread, so they must
    // be complete.
    capturing_ = true;
    return true;
}

bool TVideoCaptureForm::StartDevice() {
    const auto size = VideoDispSize(static_cast<std::uint32_t>(VideoMode));
    if (!size || !backends_.MakeFrameSource) return false;
    sizeIndex_ = VideoMode;
    width_ = size->Width;
    height_ = size->Height;
    source_ = backends_.MakeFrameSource(DeviceIndex, std::string());
    if (!source_) return false;  // no camera at that index
    return source_->Start(width_, height_, frameRate_,
                          [this](const std::uint8_t* bgr, std::size_t bytes, int w, int h) {
                              Sample(bgr, bytes, w, h);
                          });
}

bool TVideoCaptureForm::StartFile() {
    if (!backends_.MakeFrameSource) return false;
    sizeIndex_ = TVideoDispMode::vm320;
    {
        // Cleared before the source starts, or the wait below would return at once with the
        // previous file's size.
        std::lock_guard guard(formatLock_);
        haveFormat_ = false;
    }
    source_ = backends_.MakeFrameSource(-1, MediaFile);
    if (!source_) return false;
    // Only the size asked for at the start; width_ and height_ are taken from the first picture.
    const auto size = *VideoDispSize(static_cast<std::uint32_t>(sizeIndex_));
    if (!source_->Start(size.Width, size.Height, frameRate_,
                        [this](const std::uint8_t* bgr, std::size_t bytes, int w, int h) {
                            Sample(bgr, bytes, w, h);
                        }))
        return false;
    int w = 0;
    int h = 0;
    // The frame buffer holds 640 x 480; a larger file would never fit, so it does not start.
    const TVideoSize largest = kVideoDispSizes[static_cast<int>(TVideoDispMode::vm640)];
    if (!WaitForFileFormat(w, h) || w < 1 || h < 1 || w > largest.Width || h > largest.Height) {
        source_->Stop();
        return false;
    }
    width_ = w;
    height_ = h;
    return true;
}

bool TVideoCaptureForm::WaitForFileFormat(int& width, int& height) {
    std::unique_lock guard(formatLock_);
    // The condition is tested before sleeping, so a picture that arrived before the wait began is
    // not missed. After kFileFormatWaitMs without one the start fails.
    if (!formatKnown_.wait_for(guard, std::chrono::milliseconds(kFileFormatWaitMs),
                               [this] { return haveFormat_; }))
        return false;
    width = fileWidth_;
    height = fileHeight_;
    return true;
}

void TVideoCaptureForm::StopCapture() {
    // Cleared before the source stops, so pictures arriving meanwhile are no longer handed on.
    capturing_ = false;
    if (!source_) return;
    source_->Stop();  // joins the source's thread: no frame arrives after this
    source_.reset();
}

bool TVideoCaptureForm::Throttled(std::uint32_t now) {
    // At 8 frames a second the gap is 125 ms: after a frame accepted at 0, one at 120 is dropped
    // and one at 160 passes, and the next must come at 285 or later. The unsigned difference stays
    // right when the tick counter wraps.
    if (hasLast_ && static_cast<double>(now - lastAccepted_) < 1000.0 / frameRate_) return true;
    hasLast_ = true;
    lastAccepted_ = now;
    return false;
}

void TVideoCaptureForm::Sample(const std::uint8_t* bgr, std::size_t bytes, int width, int height) {
    if (!capturing_) {
        // Before capture runs, a media file's first picture only tells its size.
        std::lock_guard guard(formatLock_);
        if (!haveFormat_) {
            haveFormat_ = true;
            fileWidth_ = width;
            fileHeight_ = height;
            formatKnown_.notify_all();
        }
        return;
    }
    // The pause is tested first, so pictures dropped by it do not move the throttle's last
    // accepted time.
    if (paused_ || Throttled(clock_.Now())) return;
    // The length comes from the size the capture was started with; a picture of another size
    // or a sample shorter than that length is dropped, never read past.
    if (width != width_ || height != height_) return;
    const std::size_t length = BgrFrameBytes(width_, height_);
    // The length limit guards the copy below, since buffer_ is sized once in the constructor and
    // never grows.
    if (bytes < length || length > TVideoPackHeader::kMaxFrameData || !bgr || !onFrame_) return;
    TVideoPackHeader header;
    header.SizeIndex = static_cast<std::uint32_t>(sizeIndex_);
    header.Width = static_cast<std::uint32_t>(width_);
    header.Height = static_cast<std::uint32_t>(height_);
    header.Tick = clock_.Now();
    header.FrameLen = static_cast<std::uint32_t>(length);
    header.Write(buffer_.data());
    std::memcpy(buffer_.data() + TVideoPackHeader::kSize, bgr, length);
    onFrame_(buffer_.data(), TVideoPackHeader::kSize + length);
}

}  // namespace kal
