#pragma once

#include <memory>
#include <string>

#include "platform/codec/PacedFrameSource.h"

namespace kal {

// A camera stand-in that plays the video of a media file in a loop, at the file's own picture
// size (made even for the coder) and frame rate, on a thread of its own. Files larger than
// 640 x 480 are refused: no stage of the video path holds such pictures.
class MediaFileFrameSource final : public PacedFrameSource {
public:
    static constexpr int kMaxWidth = 640;
    static constexpr int kMaxHeight = 480;

    explicit MediaFileFrameSource(std::string path, const Clock& clock = SystemClock::Instance());
    ~MediaFileFrameSource() override;

private:
    struct Decoder;

    // The asked size does not apply: frames come at the file's size (Width() and Height()
    // once started). False for a file without a decodable video stream, or one too large.
    bool Prepare(int& width, int& height, int& framesPerSecond) override;
    bool Fill(std::uint8_t* bgr) override;

    std::string path_;
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace kal
