#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "avengine/AudioLevel.h"
#include "avengine/AudioPackHeader.h"
#include "platform/base/Tick.h"
#include "platform/codec/AudioCodec.h"
#include "platform/codec/MediaStreams.h"

namespace kal {

class TGetTick;

// A wave format record (WAVEFORMATEX with its extra bytes), little-endian:
//   +0 u16 format tag, +2 u16 channels, +4 u32 samples per second, +8 u32 bytes per second,
//   +12 u16 block align, +14 u16 bits per sample, +16 u16 extra length n, +18 n extra bytes.
struct TWaveFormat {
    static constexpr std::size_t kSize = 18;
    std::uint16_t FormatTag = 1;
    std::uint16_t Channels = 2;
    std::uint32_t SamplesPerSec = 44100;
    std::uint32_t AvgBytesPerSec = 176400;
    std::uint16_t BlockAlign = 4;
    std::uint16_t BitsPerSample = 16;
    std::vector<std::uint8_t> Extra;

    // Nothing unless the bytes hold the record and exactly its extra bytes.
    static std::optional<TWaveFormat> Parse(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> Bytes() const;
    bool operator==(const TWaveFormat&) const = default;
};

// Formats travel as text: the base64 of a wave format record.
class TAudioConfig {
public:
    static constexpr const char* kFormatKey = "wave.in.format";
    static constexpr const char* kDeviceKind = "waveAudio";
    static constexpr int kWaveMapper = -1;
    // 0x0401, mono, 16000 samples/s, 4000 B/s: what every sender and receiver here uses.
    static constexpr const char* kVoiceFormat = "AQQBAIA+AACgDwAAQAACAAAA";
    // What an empty text stands for: MPEG Layer-3, mono, 22050 samples/s, 4000 B/s.
    static constexpr const char* kMp3Format = "VQABACJWAACgDwAAAQAAAAwAAQACAAAAaAABAHEF";

    // An empty text takes the MPEG Layer-3 format; a text that does not decode to a format
    // yields PCM, 44100 samples/s, 16 bits, stereo.
    void SetFormatText(const std::string& text);
    const std::string& FormatText() const { return text_; }
    const TWaveFormat& Format() const { return format_; }

    std::string DeviceKind = kDeviceKind;
    int InDevice = kWaveMapper;
    int OutDevice = kWaveMapper;

private:
    std::string text_;
    TWaveFormat format_;
};

// Strict standard-alphabet base64 with padding; nothing for anything else.
std::optional<std::vector<std::uint8_t>> DecodeBase64(const std::string& text);

// The microphone, its encoder and the packet cutter: PCM from the capture source is cut into
// chunks of 1/ChunksPerSecond s for the level and the PCM event, and coded frame by frame into
// audio packets (16-byte header + coder output), numbered from 0.
//
// Open, Close and the setters on the owner's thread; the events on the capture thread.
class TAudioSender {
public:
    using PacketEvent = std::function<void(std::uint8_t* packet, std::size_t size, int volume)>;
    using PcmEvent = std::function<void(const std::uint8_t* pcm, std::size_t size, int volume)>;

    // The clock stamps each packet; the owner restamps it with its own never-repeating tick.
    TAudioSender(const MediaBackends& backends, const Clock& clock);
    ~TAudioSender();
    TAudioSender(const TAudioSender&) = delete;
    TAudioSender& operator=(const TAudioSender&) = delete;

    // Takes the format (an empty text: MPEG Layer-3) for the encoder and the capture; 0, or -1
    // when no encoder serves it (the sender then stays silent).
    int SetFormat(const std::string& text);
    // Closes the capture when it is open.
    void SetChunksPerSecond(int value);
    int ChunksPerSecond() const { return chunksPerSecond_; }
    // The meter keeps this many samples of each chunk.
    void SetFftLength(int samples) { level_.SetLength(static_cast<std::size_t>(samples)); }

    // Starts the capture: 0, or -1 without a microphone (or one that does not start).
    int Open();
    void Close();
    bool IsOpen() const { return open_; }
    bool HasWaveIn() const { return source_ != nullptr; }
    // The latest samples for the level; nothing before the first chunk.
    std::optional<std::vector<std::int16_t>> LevelSamples() const { return level_.Samples(); }
    const TAudioConfig& Config() const { return config_; }
    // Packets made since construction; the next one's sequence number.
    std::uint32_t Sequence() const { return seq_; }

    // Set before Open; raised on the capture thread. Handlers copy what they keep.
    std::function<void(const std::uint8_t* packet, std::size_t size)> OnAudioOut;
    PacketEvent OnPacket;
    PcmEvent OnPcm;

private:
    void Captured(const std::uint8_t* pcm, std::size_t bytes);
    void Chunk(const std::uint8_t* pcm, std::size_t bytes);
    void Encode(const std::uint8_t* pcm, std::size_t bytes);
    std::size_t ChunkBytes() const;

    const Clock& clock_;
    std::unique_ptr<AudioSource> source_;
    std::unique_ptr<AudioCodec> encoder_;
    AudioFormat pcmFormat_;
    TAudioConfig config_;
    TAudioLevelBuffer level_;
    int chunksPerSecond_ = 10;
    bool open_ = false;
    // Capture-thread state; Close joins the thread before anyone else touches it.
    std::vector<std::uint8_t> chunk_;
    std::vector<std::uint8_t> frame_;
    std::vector<std::uint8_t> packet_;
    std::atomic<std::uint32_t> seq_{0};
};

// The own microphone as the audio/video sender drives it: every Start makes a new capture and
// encoder (the packet numbers start at 0 again) and stamps each packet with a never-repeating
// tick before OnAudioData gets it.
class TkalAudioSend {
public:
    explicit TkalAudioSend(MediaBackends backends = {},
                           const Clock& clock = SystemClock::Instance());
    ~TkalAudioSend();
    TkalAudioSend(const TkalAudioSend&) = delete;
    TkalAudioSend& operator=(const TkalAudioSend&) = delete;

    static constexpr int kChunksPerSecond = 10;
    static constexpr int kFftLength = 32;

    void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t ip,
               std::uint16_t port);
    void Stop();
    // The microphone switch: opens or closes the capture while started.
    void Enable(bool value);

    bool Active() const { return active_; }
    // A microphone exists (known while started).
    bool HasAudio() const { return sender_ && sender_->HasWaveIn(); }
    // A packet went out since the last Start.
    bool DataSeen() const { return dataSeen_; }
    std::optional<std::vector<std::int16_t>> LevelSamples() const;
    TAudioSender* Sender() { return sender_.get(); }

    std::uint32_t UserID() const { return userId_; }
    const std::string& NickName() const { return nickName_; }

    // Each finished packet, on the capture thread; set before Start.
    std::function<void(const std::uint8_t* packet, std::size_t size)> OnAudioData;

private:
    void Packet(std::uint8_t* packet, std::size_t size);

    MediaBackends backends_;
    const Clock& clock_;
    std::uint32_t userId_ = 0;
    std::string nickName_;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    std::unique_ptr<TGetTick> tick_;
    std::unique_ptr<TAudioSender> sender_;
    std::atomic<bool> active_{false};
    std::atomic<bool> dataSeen_{false};
};

}  // namespace kal
