#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace kal::room {

// Why a recording could not start; what() is the text the user is shown.
class TVideoRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Records one microphone slot's pictures into an AVI file with a single MPEG-4 video stream.
// The panel offers every decoded frame (37-byte header + bottom-up BGR24) while recording;
// each is coded at once and written at its position, so a frame the coder refuses leaves a
// gap. Only frames the coder made as key frames are flagged as such in the index.
//
// Main thread only.
class TVideoRecord {
public:
    static constexpr const char* kCodecFailed = "录像压缩编码器异常！";
    static constexpr const char* kFileFailed = "创建文件失败!";
    static constexpr int kKeyInterval = 10;
    // The recorder's data rate, 780 kbit/s.
    static constexpr int kBitRate = 780 * 1000;

    TVideoRecord();
    ~TVideoRecord();
    TVideoRecord(const TVideoRecord&) = delete;
    TVideoRecord& operator=(const TVideoRecord&) = delete;

    // True when recording has begun; otherwise throws TVideoRecordError with kCodecFailed or
    // kFileFailed, leaving nothing open. A running recording is ended first.
    bool Start(const std::filesystem::path& fileName);
    // Codes and appends one frame while recording; anything else is ignored.
    void AddFrame(const std::uint8_t* frame, std::size_t size);
    // Ends the recording and closes the file; nothing when not recording.
    void Stop();

    bool Recording() const { return recording_; }
    // Frames per second of the stream, taking effect at the next Start (10 until set).
    int FrameRate() const { return frameRate_; }
    void SetFrameRate(int value);
    // Frames offered since Start (written or not), and frames written.
    std::int32_t FramePosition() const { return framePosition_; }
    std::int32_t FramesWritten() const { return framesWritten_; }
    // The size table index of the pictures being coded (1, 176 x 144, until a frame says).
    std::uint8_t SizeIndex() const { return sizeIndex_; }

private:
    struct File;

    bool OpenCoder(int width, int height);

    std::unique_ptr<File> file_;
    bool recording_ = false;
    bool busy_ = false;
    int frameRate_ = 10;
    std::int32_t framePosition_ = 0;
    std::int32_t framesWritten_ = 0;
    std::uint8_t sizeIndex_ = 1;
    int width_ = 176;
    int height_ = 144;
};

}  // namespace kal::room
