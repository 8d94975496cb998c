/*
 * Captures PCM, encodes it and emits numbered, time-stamped audio packets. The capture callback
 * cuts the input into chunks for the level and the PCM handler, then cuts each chunk again into
 * coder frames, and each frame that yields output becomes one packet. TkalAudioSend owns the
 * sender for one run, replaces each packet's tick with that of its own tick source and passes the
 * packet on. The chunk and frame remainders belong to the capture thread while it runs, so
 * settings are made before Open, and Close joins that thread before anything it uses is freed. The
 * text form of a wave format is decoded here too.
 */
#include "avengine/AudioSend.h"

#include <algorithm>
#include <array>

#include "avengine/SendClient.h"
#include "avengine/kalMixer.h"
#include "platform/base/ByteIO.h"

namespace kal {
namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// What the capture device reports as its volume: the microphone line of the mixer.
int CaptureVolume() { return GetMixerVolume(static_cast<int>(TMixerLine::Microphone)); }

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group; an '=' anywhere else gets -1 from Base64Value and
        // fails the whole text.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is no padding
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const int v = k >= 4 - pad ? 0 : Base64Value(text[i + k]);
            if (v < 0) return std::nullopt;
            // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, hence 4D 61 6E. "TQ=="
            // fills up with zeros and only 4D is kept.
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::optional<TWaveFormat> TWaveFormat::Parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    ByteReader r(bytes);
    TWaveFormat f;
    f.FormatTag = r.U16();
    f.Channels = r.U16();
    f.SamplesPerSec = r.U32();
    f.AvgBytesPerSec = r.U32();
    f.BlockAlign = r.U16();
    f.BitsPerSample = r.U16();
    const std::uint16_t extra = r.U16();
    // The extra size must account for exactly the bytes left, so a truncated or overlong block is
    // refused.
    if (r.Remaining() != extra) return std::nullopt;
    const auto tail = r.Bytes(extra);
    f.Extra.assign(tail.begin(), tail.end());
    return f;
}

std::vector<std::uint8_t> TWaveFormat::Bytes() const {
    ByteWriter w;
    w.U16(FormatTag).U16(Channels).U32(SamplesPerSec).U32(AvgBytesPerSec).U16(BlockAlign);
    w.U16(BitsPerSample).U16(static_cast<std::uint16_t>(Extra.size())).Bytes(Extra);
    return w.Take();
}

void TAudioConfig::SetFormatText(const std::string& text) {
    text_ = text.empty() ? kMp3Format : text;
    const auto bytes = DecodeBase64(text_);
    const auto format = bytes ? TWaveFormat::Parse(*bytes) : std::nullopt;
    // Text that does not decode gives a default TWaveFormat, while text_ still holds what was
    // passed in.
    format_ = format ? *format : TWaveFormat{};
}

TAudioSender::TAudioSender(const MediaBackends& backends, const Clock& clock)
    : clock_(clock), source_(backends.MakeAudioInput ? backends.MakeAudioInput() : nullptr) {}

TAudioSender::~TAudioSender() { Close(); }

int TAudioSender::SetFormat(const std::string& text) {
    config_.SetFormatText(text);
    encoder_ = AudioCodec::Create(config_.Format().FormatTag, AudioCodec::Direction::Encode);
    // Without an encoder the sender can still capture: chunks reach the level and OnPcm, and
    // Encode returns at once.
    if (!encoder_) return -1;
    pcmFormat_ = encoder_->PcmFormat();
    return 0;
}

void TAudioSender::SetChunksPerSecond(int value) {
    // The capture thread reads chunksPerSecond_ through ChunkBytes, so capture ends before the
    // value changes; the caller has to open again. The minimum of 1 keeps the division there
    // valid.
    Close();
    chunksPerSecond_ = std::max(1, value);
}

std::size_t TAudioSender::ChunkBytes() const {
    const std::size_t block =
        static_cast<std::size_t>(pcmFormat_.Channels) * (pcmFormat_.BitsPerSample / 8);
    const std::size_t perSecond = static_cast<std::size_t>(pcmFormat_.SampleRate) * block;
    // Rounded down to whole sample blocks: 44100 Hz 16-bit stereo at 8 chunks a second is 22050
    // bytes, cut to 22048. At least one block is returned, so the loop in Captured always
    // advances.
    return std::max(block, perSecond / static_cast<std::size_t>(chunksPerSecond_) / block * block);
}

int TAudioSender::Open() {
    if (!source_) return -1;
    if (open_) return 0;
    // Remainders of an earlier run must not be joined to new sound, and they are cleared before
    // Start because the callback fills them from then on.
    chunk_.clear();
    frame_.clear();
    if (!source_->Start(pcmFormat_, [this](const std::uint8_t* pcm, std::size_t bytes) {
            Captured(pcm, bytes);
        }))
        return -1;
    open_ = true;
    return 0;
}

void TAudioSender::Close() {
    if (!open_) return;
    source_->Stop();  // joins the capture thread: nothing of it runs after this
    open_ = false;
}

void TAudioSender::Captured(const std::uint8_t* pcm, std::size_t bytes) {
    const std::size_t chunkBytes = ChunkBytes();
    while (bytes > 0) {
        // Takes only what completes the chunk: with 3200-byte chunks, a delivery of 5000 bytes
        // emits one and leaves 1800 for the next call.
        const std::size_t take = std::min(bytes, chunkBytes - chunk_.size());
        chunk_.insert(chunk_.end(), pcm, pcm + take);
        pcm += take;
        bytes -= take;
        if (chunk_.size() < chunkBytes) break;
        Chunk(chunk_.data(), chunk_.size());
        chunk_.clear();
    }
}

void TAudioSender::Chunk(const std::uint8_t* pcm, std::size_t bytes) {
    level_.Put(pcm, bytes);
    if (OnPcm) OnPcm(pcm, bytes, CaptureVolume());
    Encode(pcm, bytes);
}

// The coder takes whole frames of its own length, which need not be the chunk length.
void TAudioSender::Encode(const std::uint8_t* pcm, std::size_t bytes) {
    if (!encoder_) return;
    const std::size_t frameBytes = encoder_->FrameBytes();
    while (bytes > 0) {
        const std::size_t take = std::min(bytes, frameBytes - frame_.size());
        frame_.insert(frame_.end(), pcm, pcm + take);
        pcm += take;
        bytes -= take;
        if (frame_.size() < frameBytes) break;
        // The encoder writes straight behind the space left for the header, so header and data
        // form one packet without another copy.
        packet_.resize(TAudioPackHeader::kSize + std::max(frameBytes, encoder_->PacketBytes()) * 2);
        const int n =
            encoder_->Encode(frame_.data(), frame_.size(), packet_.data() + TAudioPackHeader::kSize,
                             packet_.size() - TAudioPackHeader::kSize);
        frame_.clear();
        // Nothing out (an MP3 encoder filling its start-up delay) is no packet.
        if (n <= 0) continue;
        const std::size_t size = TAudioPackHeader::kSize + static_cast<std::size_t>(n);
        TAudioPackHeader{TAudioPackHeader::kMagic, seq_, clock_.Now(),
                         static_cast<std::uint32_t>(n)}
            .Write(packet_.data());
        // This handler sees the packet with the clock's tick; OnPacket comes second because its
        // receiver may overwrite the tick in place.
        if (OnAudioOut) OnAudioOut(packet_.data(), size);
        if (OnPacket) OnPacket(packet_.data(), size, CaptureVolume());
        // Advances only for packets sent, so a frame without output leaves no gap for the
        // receiving side to count as a loss.
        ++seq_;
    }
}

TkalAudioSend::TkalAudioSend(MediaBackends backends, const Clock& clock)
    : backends_(std::move(backends)), clock_(clock) {}

TkalAudioSend::~TkalAudioSend() { Stop(); }

void TkalAudioSend::Start(std::uint32_t userId, const std::string& nickName, std::uint32_t ip,
                          std::uint16_t port) {
    Stop();
    userId_ = userId;
    nickName_ = nickName;
    ip_ = ip;
    port_ = port;
    tick_ = std::make_unique<TGetTick>(clock_);
    sender_ = std::make_unique<TAudioSender>(backends_, clock_);
    sender_->SetChunksPerSecond(kChunksPerSecond);
    sender_->SetFormat(TAudioConfig::kVoiceFormat);
    sender_->OnPacket = [this](std::uint8_t* packet, std::size_t size, int) {
        Packet(packet, size);
    };
    sender_->SetFftLength(kFftLength);
    active_ = true;  // before the capture runs, so that its first packet is not lost
    sender_->Open();
}

void TkalAudioSend::Stop() {
    // Packets still coming from the capture thread are dropped from here on, and Close joins that
    // thread before tick_, which Packet uses, is freed.
    active_ = false;
    if (sender_) sender_->Close();
    sender_.reset();
    tick_.reset();
    dataSeen_ = false;
}

// Reopens the same sender, so the format, packet numbering and tick source carry on, whereas Start
// builds new ones.
void TkalAudioSend::Enable(bool value) {
    if (!sender_) return;
    if (value)
        sender_->Open();
    else
        sender_->Close();
}

std::optional<std::vector<std::int16_t>> TkalAudioSend::LevelSamples() const {
    if (!sender_) return std::nullopt;
    return sender_->LevelSamples();
}

void TkalAudioSend::Packet(std::uint8_t* packet, std::size_t size) {
    if (!active_) return;
    // The receiving buffer sorts by tick and drops a repeated one, so two frames encoded within
    // the same millisecond cannot both keep the plain clock reading.
    TAudioPackHeader::SetTick(packet, tick_->Next());
    dataSeen_ = true;
    if (OnAudioData) OnAudioData(packet, size);
}

}  // namespace kal
