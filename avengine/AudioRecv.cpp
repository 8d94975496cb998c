/*
 * Turns the queued audio packets of one stream into sound, a level and a loss count. Add only puts
 * a packet into the jitter buffer; Step lets the buffer release at most one, which passes the gap
 * count and the pause test, is decoded, and goes to the level buffer, the PCM handler and the
 * speakers. The format must be set before the output opens, because the output is opened with the
 * decoder's PCM format. Stop shuts the intake before it destroys the receiver.
 */
#include "avengine/AudioRecv.h"

#include "avengine/kalMixer.h"

namespace kal {
namespace {

// PCM of the longest packet a coder may hold (tag 1 carries up to 1.2 s of 16 kHz mono).
constexpr std::size_t kMaxPcmBytes = 64 * 1024;

// What the output device reports as its volume: the wave output line of the mixer.
int OutputVolume() { return GetMixerVolume(static_cast<int>(TMixerLine::WaveOut)); }

}  // namespace

// A backend without an output factory leaves sink_ null, which Open treats as having no speakers.
TAudioReceive::TAudioReceive(const MediaBackends& backends)
    : sink_(backends.MakeAudioOutput ? backends.MakeAudioOutput() : nullptr), pcm_(kMaxPcmBytes) {}

TAudioReceive::~TAudioReceive() { Close(); }

int TAudioReceive::SetFormat(const std::string& text) {
    config_.SetFormatText(text);
    decoder_ = AudioCodec::Create(config_.Format().FormatTag, AudioCodec::Direction::Decode);
    if (!decoder_) return -1;
    pcmFormat_ = decoder_->PcmFormat();
    return 0;
}

int TAudioReceive::Open() {
    if (open_) return -1;
    // Without speakers the stream is still decoded, so that its level shows.
    sinkOpen_ = sink_ && sink_->Open(pcmFormat_);
    open_ = true;
    return 0;
}

int TAudioReceive::Close() {
    if (!open_) return -1;
    if (sinkOpen_) sink_->Close();
    sinkOpen_ = false;
    open_ = false;
    return 0;
}

void TAudioReceive::Play(const std::uint8_t* packet, std::size_t size) {
    if (!accept_ || !open_ || !decoder_) return;
    const auto header = TAudioPackHeader::Parse({packet, size});
    if (!header) return;
    // Parse has matched Length to the packet size, so the decoder reads exactly the bytes behind
    // the header and no further.
    const int n = decoder_->Decode(packet + TAudioPackHeader::kSize, header->Length, pcm_.data(),
                                   pcm_.size());
    if (n > 0) Decoded(pcm_.data(), static_cast<std::size_t>(n));
}

void TAudioReceive::Decoded(const std::uint8_t* pcm, std::size_t bytes) {
    level_.Put(pcm, bytes);
    if (OnPcm) OnPcm(pcm, bytes, OutputVolume());
    if (sinkOpen_) sink_->Write(pcm, bytes);
}

TkalAudioRecv::TkalAudioRecv(MediaBackends backends, const Clock& clock)
    : backends_(std::move(backends)), clock_(clock), cache_(clock) {
    cache_.SetOnData([this](const std::uint8_t* p, std::size_t size) { PlayDue(p, size); });
}

TkalAudioRecv::~TkalAudioRecv() { Stop(); }

void TkalAudioRecv::Start(std::uint32_t userId, const std::string& nickName, bool isSelf,
                          std::uint32_t ip, std::uint16_t port) {
    Stop();
    hasLastSeq_ = false;
    lost_ = 0;
    userId_ = userId;
    nickName_ = nickName;
    isSelf_ = isSelf;
    ip_ = ip;
    port_ = port;
    levelTimer_.Start(clock_.Now());
    receive_ = std::make_unique<TAudioReceive>(backends_);
    receive_->SetFormat(TAudioConfig::kVoiceFormat);
    receive_->SetAcceptData(true);
    receive_->OnPcm = [this](const std::uint8_t* pcm, std::size_t size, int volume) {
        if (OnAudioOut) OnAudioOut(pcm, size, volume);
    };
    receive_->SetFftLength(kFftLength);
    receive_->Open();
    cache_.SetMaxCacheTick(kPlayoutDelay);
    cache_.Start();
    active_ = true;
}

void TkalAudioRecv::Stop() {
    active_ = false;
    levelTimer_.Stop();
    // An Add on the receive thread may already have passed its active_ test; the cache tests its
    // own flag under the lock, so that packet is refused too.
    cache_.Stop();
    if (receive_) receive_->Close();
    receive_.reset();
    hasAudioData_ = false;
}

int TkalAudioRecv::Add(const std::uint8_t* packet, std::size_t size) {
    if (!active_) return -1;
    return cache_.Add(packet, size);
}

void TkalAudioRecv::SetMaxCacheTick(std::int32_t value) {
    maxCacheTick_ = value;
    if (receive_) cache_.SetMaxCacheTick(value);
}

void TkalAudioRecv::Step() {
    if (!receive_) return;
    cache_.Step();
    // Checked after the playout, so a level report can already include the packet just played.
    if (levelTimer_.Due(clock_.Now())) LevelStep();
}

void TkalAudioRecv::PlayDue(const std::uint8_t* packet, std::size_t size) {
    // The number is noted even while paused, so a due packet dropped below does not show as a gap
    // at the next one.
    if (const auto header = TAudioPackHeader::Parse({packet, size})) CountGap(header->Seq);
    if (!active_ || !receive_) return;  // paused: the packet is dropped
    receive_->Play(packet, size);
    hasAudioData_ = true;
}

void TkalAudioRecv::CountGap(std::uint32_t seq) {
    // A packet late past its turn (seq at or below the last) plays out of order: no gap.
    if (hasLastSeq_ && seq <= lastSeq_ && seq != 0) return;
    // After 5, packet 8 adds 2. A 0 after 8 passes the test above but adds nothing, and counting
    // goes on from 0. The first packet has no predecessor and adds nothing either.
    if (hasLastSeq_ && seq > lastSeq_) lost_ += seq - lastSeq_ - 1;
    hasLastSeq_ = true;
    lastSeq_ = seq;
}

void TkalAudioRecv::LevelStep() {
    if (isSelf_ || !hasAudioData_ || !OnVolumeChange) return;
    const auto samples = receive_->LevelSamples();
    if (!samples) return;
    OnVolumeChange(*this, AudioLevel(*samples));
}

std::optional<std::vector<std::int16_t>> TkalAudioRecv::LevelSamples() const {
    if (!receive_) return std::nullopt;
    return receive_->LevelSamples();
}

}  // namespace kal
