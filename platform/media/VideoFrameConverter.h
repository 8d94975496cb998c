#pragma once

#include <QVideoFrame>
#include <cstdint>
#include <vector>

struct SwsContext;

namespace kal {

// Turns Qt video frames (packed RGB, planar and packed YUV, grey, JPEG) into bottom-up BGR24
// of a given size, the form in which the video path takes its pictures. One object per
// thread: it keeps its scaler between frames of the same shape.
class VideoFrameConverter {
public:
    VideoFrameConverter() = default;
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // Fills bgr with width × height × 3 bytes, the bottom row first; false for a frame that
    // cannot be read (unknown or GPU-only pixel format, unmappable, broken JPEG).
    bool ToBottomUpBgr(const QVideoFrame& frame, int width, int height,
                       std::vector<std::uint8_t>& bgr);

private:
    SwsContext* scaler_ = nullptr;
};

}  // namespace kal
