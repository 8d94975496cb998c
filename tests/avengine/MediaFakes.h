#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/MediaStreams.h"
#include "platform/codec/PacedAudioSource.h"
#include "platform/codec/PatternFrameSource.h"

// Devices that the test drives by hand: a microphone and a camera that deliver what the test
// pushes, on the test's own thread, and speakers that keep what they were given. Each fake
// tells its FakeDevices while it exists, so the test can reach the one the engine made.
namespace kal::test {

struct FakeDevices;

class FakeAudioSource final : public AudioSource {
public:
    explicit FakeAudioSource(FakeDevices& devices);
    ~FakeAudioSource() override;
    bool Start(const AudioFormat& format, OnPcm onPcm) override;
    void Stop() override;
    void Push(const std::vector<std::uint8_t>& pcm) {
        if (onPcm_) onPcm_(pcm.data(), pcm.size());
    }
    bool Running() const { return static_cast<bool>(onPcm_); }
    AudioFormat Format() const { return format_; }

private:
    FakeDevices& devices_;
    OnPcm onPcm_;
    AudioFormat format_;
};

class FakeAudioSink final : public AudioSink {
public:
    explicit FakeAudioSink(FakeDevices& devices);
    ~FakeAudioSink() override;
    bool Open(const AudioFormat& format) override {
        format_ = format;
        open_ = true;
        return true;
    }
    void Write(const std::uint8_t* pcm, std::size_t bytes) override;
    void Close() override { open_ = false; }
    bool IsOpen() const { return open_; }
    AudioFormat Format() const { return format_; }

private:
    FakeDevices& devices_;
    AudioFormat format_;
    bool open_ = false;
};

class FakeFrameSource final : public FrameSource {
public:
    FakeFrameSource(FakeDevices& devices, int deviceIndex, std::string mediaFile);
    ~FakeFrameSource() override;
    bool Start(int width, int height, int framesPerSecond, OnFrame onFrame) override;
    void Stop() override { onFrame_ = nullptr; }
    // A picture of the given size (or the started size), `bytes` long (a whole picture when 0).
    void Push(int width = 0, int height = 0, std::size_t bytes = 0, std::uint8_t fill = 0x40);
    void PushPicture(const std::vector<std::uint8_t>& bgr, int width, int height) {
        if (onFrame_) onFrame_(bgr.data(), bgr.size(), width, height);
    }
    bool Running() const { return static_cast<bool>(onFrame_); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int FramesPerSecond() const { return fps_; }

private:
    FakeDevices& devices_;
    OnFrame onFrame_;
    int width_ = 0;
    int height_ = 0;
    int fps_ = 0;
    std::string mediaFile_;
};

// The back ends a test gives the engine, and what they saw.
struct FakeDevices {
    bool microphone = true;
    bool speakers = true;
    int cameras = 1;
    // The size a media file plays at; it delivers its first picture inside Start, as a file
    // source that has decoded it already would.
    int fileWidth = 320;
    int fileHeight = 240;

    FakeAudioSource* source = nullptr;
    FakeAudioSink* sink = nullptr;
    FakeFrameSource* camera = nullptr;
    std::vector<std::uint8_t> played;  // everything written to the speakers
    int sourceStarts = 0;
    int sourceStops = 0;
    int frameSourceStops = 0;

    MediaBackends Backends() {
        MediaBackends b;
        b.MakeAudioInput = [this]() -> std::unique_ptr<AudioSource> {
            if (!microphone) return nullptr;
            return std::make_unique<FakeAudioSource>(*this);
        };
        b.MakeAudioOutput = [this]() -> std::unique_ptr<AudioSink> {
            if (!speakers) return nullptr;
            return std::make_unique<FakeAudioSink>(*this);
        };
        b.MakeFrameSource = [this](int index,
                                   const std::string& file) -> std::unique_ptr<FrameSource> {
            if (index >= cameras || (index < 0 && file.empty())) return nullptr;
            return std::make_unique<FakeFrameSource>(*this, index, file);
        };
        return b;
    }
};

inline FakeAudioSource::FakeAudioSource(FakeDevices& devices) : devices_(devices) {
    devices_.source = this;
}
inline FakeAudioSource::~FakeAudioSource() {
    if (devices_.source == this) devices_.source = nullptr;
}
inline bool FakeAudioSource::Start(const AudioFormat& format, OnPcm onPcm) {
    format_ = format;
    onPcm_ = std::move(onPcm);
    ++devices_.sourceStarts;
    return true;
}
inline void FakeAudioSource::Stop() {
    if (onPcm_) ++devices_.sourceStops;
    onPcm_ = nullptr;
}

inline FakeAudioSink::FakeAudioSink(FakeDevices& devices) : devices_(devices) {
    devices_.sink = this;
}
inline FakeAudioSink::~FakeAudioSink() {
    if (devices_.sink == this) devices_.sink = nullptr;
}
inline void FakeAudioSink::Write(const std::uint8_t* pcm, std::size_t bytes) {
    devices_.played.insert(devices_.played.end(), pcm, pcm + bytes);
}

inline FakeFrameSource::FakeFrameSource(FakeDevices& devices, int, std::string mediaFile)
    : devices_(devices), mediaFile_(std::move(mediaFile)) {
    devices_.camera = this;
}
inline FakeFrameSource::~FakeFrameSource() {
    ++devices_.frameSourceStops;
    if (devices_.camera == this) devices_.camera = nullptr;
}
inline bool FakeFrameSource::Start(int width, int height, int framesPerSecond, OnFrame onFrame) {
    onFrame_ = std::move(onFrame);
    fps_ = framesPerSecond;
    width_ = mediaFile_.empty() ? width : devices_.fileWidth;
    height_ = mediaFile_.empty() ? height : devices_.fileHeight;
    if (!mediaFile_.empty()) Push();
    return true;
}
inline void FakeFrameSource::Push(int width, int height, std::size_t bytes, std::uint8_t fill) {
    if (!onFrame_) return;
    const int w = width ? width : width_;
    const int h = height ? height : height_;
    const std::size_t n = bytes ? bytes : static_cast<std::size_t>(w) * h * 3;
    std::vector<std::uint8_t> bgr(n, fill);
    onFrame_(bgr.data(), bgr.size(), w, h);
}

// 16-bit mono PCM of a sine at 16 kHz, continuing from sample `first`.
inline std::vector<std::uint8_t> Sine(double hz, int samples, int amplitude = 12000,
                                      std::int64_t first = 0) {
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        const auto v =
            static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz *
                                                           static_cast<double>(first + i) / 16000));
        pcm[2 * i] = static_cast<std::uint8_t>(v);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    }
    return pcm;
}

// A sender's devices for runs through the relay: the moving pattern as the camera and a 440 Hz
// tone as the microphone, both paced by the clock.
inline MediaBackends PatternCameraAndTone() {
    MediaBackends b;
    b.MakeFrameSource = [](int, const std::string&) {
        return std::make_unique<PatternFrameSource>();
    };
    b.MakeAudioInput = [] { return std::make_unique<ToneSource>(440.0, 0.4); };
    return b;
}

}  // namespace kal::test
