#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/codec/MediaStreams.h"
#include "platform/codec/PacedThread.h"

namespace kal {

// A camera stand-in that plays the video of a media file in a loop, at the file's own picture
// size (made even for the coder) and frame rate, on a thread of its own. Files larger than
// 640 x 480 are refused: no stage of the video path holds such pictures.
class MediaFileFrameSource final : public FrameSource {
public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 480;

    explicit MediaFileFrameSource(std::string path);
    ~MediaFileFrameSource() override;

    // The asked size does not apply: frames come at the file's size, which Width() and
    // Height() tell once started. False for a file without a decodable video stream or one
    // too large.
    bool Start(int width, int height, int framesPerSecond, OnFrame onFrame) override;
    void Stop() override;

    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    struct Decoder;

    bool Deliver();

    std::string path_;
    std::unique_ptr<Decoder> decoder_;
    PacedThread thread_;
    OnFrame onFrame_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> frame_;
};

}  // namespace kal
