#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "platform/base/Tick.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

// The capture of the own picture: a camera chosen by index, or a media file played in a loop,
// handing every accepted frame (raw 24-bit rows, bottom row first, behind the 37-byte header
// with frame number 0) to its owner on the source's thread, at most CaptureFrameRate a second.
//
// The owner sets the public fields, then calls StartCapture and StopCapture on its own thread;
// the frame event runs on the source's thread and must be done with the buffer when it returns.
class TVideoCaptureForm {
public:
    static constexpr const char* kCaption = "视频采集";
    // How long StartCapture waits for a media file's first picture, which tells its size.
    static constexpr int kFileFormatWaitMs = 5000;

    using FrameEvent = std::function<void(const std::uint8_t* frame, std::size_t size)>;

    explicit TVideoCaptureForm(MediaBackends backends = {},
                               const Clock& clock = SystemClock::Instance());
    ~TVideoCaptureForm();
    TVideoCaptureForm(const TVideoCaptureForm&) = delete;
    TVideoCaptureForm& operator=(const TVideoCaptureForm&) = delete;

    // Read by the next StartCapture.
    int DeviceIndex = 0;  // negative: no camera, play MediaFile
    std::string MediaFile;
    TVideoDispMode VideoMode = TVideoDispMode::vm176;
    int CaptureFrameRate = 8;

    // True when capture runs: from the camera at DeviceIndex (at VideoMode's size), else from
    // MediaFile (at the file's own size, which must fit 640 x 480; the header's size index is
    // then vm320), else false.
    bool StartCapture();
    void StopCapture();
    // The chat room pauses the frames while the capture keeps running.
    void Pause() { paused_ = true; }
    void Resume() { paused_ = false; }

    // Set before StartCapture.
    void SetOnFrame(FrameEvent handler) { onFrame_ = std::move(handler); }

    bool Capturing() const { return capturing_; }
    bool Paused() const { return paused_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    TVideoDispMode SizeIndex() const { return sizeIndex_; }
    std::uint32_t StartTick() const { return startTick_; }

private:
    bool StartDevice();
    bool StartFile();
    bool WaitForFileFormat(int& width, int& height);
    void Sample(const std::uint8_t* bgr, std::size_t bytes, int width, int height);
    bool Throttled(std::uint32_t now);

    MediaBackends backends_;
    const Clock& clock_;
    std::unique_ptr<FrameSource> source_;
    FrameEvent onFrame_;
    std::atomic<bool> capturing_{false};
    std::atomic<bool> paused_{false};
    // Fixed while capturing (written before capturing_ is set).
    TVideoDispMode sizeIndex_ = TVideoDispMode::vm176;
    int width_ = 0;
    int height_ = 0;
    int frameRate_ = 8;
    std::uint32_t startTick_ = 0;
    // The source's thread alone touches these while capturing.
    bool hasLast_ = false;
    std::uint32_t lastAccepted_ = 0;
    std::vector<std::uint8_t> buffer_;
    // A media file's size, learnt from its first picture.
    std::mutex formatLock_;
    std::condition_variable formatKnown_;
    bool haveFormat_ = false;
    int fileWidth_ = 0;
    int fileHeight_ = 0;
};

}  // namespace kal
