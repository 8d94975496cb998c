#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The two exchangeable parts of the own audio/video sender. The messaging client runs the
// engine's own MPEG-4 compressor and voice sender; the chat-room program plugs in its H.264
// compressor and MP3 sender through these, so the sender itself is shared and knows nothing
// of either program.
namespace kal {

class TAVLocalReceiver;

// Raw captured frames in, compressed frames out, both behind the 37-byte video header.
// Configure, Start and Stop run on the owner's thread while the capture is stopped;
// Compress runs on the capture thread; SetCompressFrameRate may come while it runs.
class TSendVideoCompressor {
public:
    virtual ~TSendVideoCompressor() = default;

    // The sender's settings, given before every Start.
    virtual void Configure(int keyInterval, int compressFrameRate, int videoRate) = 0;
    // The sender's compress frame rate changed; each compressor decides whether the change
    // holds at once or at its next Start.
    virtual void SetCompressFrameRate(int framesPerSecond) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // 0 with a compressed frame (valid until the next call), -1 for none.
    virtual int Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                         const std::uint8_t*& outFrame) = 0;
};

// The own microphone, coded into audio packets (16-byte header + coded data) that leave
// through the packet event. Every call but the packet event runs on the owner's thread.
class TSendAudio {
public:
    using PacketEvent = std::function<void(const std::uint8_t* packet, std::size_t size)>;

    virtual ~TSendAudio() = default;

    // Set before Start; raised on whichever thread the capture codes on.
    virtual void SetOnAudioData(PacketEvent handler) = 0;
    virtual void Start(std::uint32_t userId, std::uint32_t ip, std::uint16_t port) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    // The microphone switch. True when the microphone is now as asked: switching it on needs
    // a microphone.
    virtual bool SetEnableAudio(bool on) = 0;
    // Receivers that show the own level (TAVLocalReceiver::LocalLevel) while registered.
    // Adding one twice keeps one entry; removing one that is not there does nothing.
    virtual void AddLevelReceiver(TAVLocalReceiver& receiver) = 0;
    virtual void RemoveLevelReceiver(TAVLocalReceiver& receiver) = 0;
    // The owner's timer, every 100 ms.
    virtual void Step() {}
};

}  // namespace kal
