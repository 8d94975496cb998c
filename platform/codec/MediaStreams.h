#pragma once

// The device interfaces of the media engine. The engine reaches microphones, speakers,
// cameras and media files only through these, so that it builds without Qt and its tests
// can put tone sources, recording sinks and test patterns in their place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kal {

class PullAudioSink;

struct AudioFormat {
    int SampleRate = 16000;
    int Channels = 1;
    int BitsPerSample = 16;
};

// PCM from a microphone (or a test source), delivered on the source's own thread.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    using OnPcm = std::function<void(const std::uint8_t* pcm, std::size_t bytes)>;
    virtual bool Start(const AudioFormat& format, OnPcm onPcm) = 0;  // false: no device
    virtual void Stop() = 0;                                         // joins; no call after it
};

// PCM to speakers (or a recording null sink); OnBufferDone as the device takes each buffer.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual bool Open(const AudioFormat& format) = 0;
    virtual void Write(const std::uint8_t* pcm, std::size_t bytes) = 0;
    virtual void Close() = 0;
    std::function<void()> OnBufferDone;
};

// Bottom-up BGR24 frames of the asked size from a camera, file or pattern, on its own thread.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    using OnFrame =
        std::function<void(const std::uint8_t* bgr, std::size_t bytes, int width, int height)>;
    virtual bool Start(int width, int height, int framesPerSecond, OnFrame onFrame) = 0;
    virtual void Stop() = 0;
};

// How the engine makes its devices; the programs pass QtMediaBackends(), tests their own.
struct MediaBackends {
    std::function<std::unique_ptr<AudioSource>()> MakeAudioInput;
    std::function<std::unique_ptr<AudioSink>()> MakeAudioOutput;
    // deviceIndex >= 0: the camera at that position of MediaDevices' list; else mediaFile.
    std::function<std::unique_ptr<FrameSource>(int deviceIndex, const std::string& mediaFile)>
        MakeFrameSource;

    // The chat room's MP3 audio: a microphone that hands over blocks of blockBytes with
    // deviceBlocks of them buffered in the device (nothing when the system has no microphone),
    // and speakers that pull their blocks (PullAudioSink.h). Unset: the two above serve.
    std::function<std::unique_ptr<AudioSource>(std::size_t blockBytes, int deviceBlocks)>
        MakeBlockAudioInput;
    std::function<std::unique_ptr<PullAudioSink>()> MakePullAudioOutput;
};

}  // namespace kal
