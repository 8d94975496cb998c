/*
 * Decodes received MP3 packets into a ring of PCM frames and feeds the speakers from it. Write
 * stores frames on the owner's thread; once Step has started the sink, the device's thread calls
 * Fill, which takes frames out through NextLocked. The running counts written_ and played_ differ
 * by the backlog, which decides between sound, silence and a jump. Write and Step do nothing until
 * Open has succeeded.
 */
#include "chatroom/media/AudioPlay.h"

#include <algorithm>
#include <cstring>

#include "avengine/AudioPackHeader.h"
#include "platform/codec/Mp3Codec.h"

namespace kal::room {
namespace {

// A plain output is wrapped so that the rest of the class can rely on being asked for blocks. Null
// when the backends offer neither kind, which makes Open fail.
std::unique_ptr<PullAudioSink> MakeSink(const MediaBackends& backends) {
    if (backends.MakePullAudioOutput) return backends.MakePullAudioOutput();
    if (!backends.MakeAudioOutput) return nullptr;
    auto sink = backends.MakeAudioOutput();
    if (!sink) return nullptr;
    return std::make_unique<PulledAudioSink>(std::move(sink));
}

}  // namespace

TAudioPlay::TAudioPlay(const MediaBackends& backends, const Clock& clock)
    : clock_(clock), sink_(MakeSink(backends)), decoded_(kDecodeCapacity) {
    level_.SetLength(kFftLength);
}

TAudioPlay::~TAudioPlay() { Close(); }

bool TAudioPlay::Open() {
    if (open_) return true;
    if (!sink_) return false;
    {
        std::lock_guard guard(lock_);
        written_ = 0;
        played_ = 0;
        underrun_ = false;
        lead_ = 0;
        ring_.assign(static_cast<std::size_t>(kRingFrames) * kFrameSize, 0);
    }
    decoder_ = CreateMp3Decoder();
    if (!decoder_) return false;
    deviceOpen_ = sink_->Open(kPlayFormat, kFrameSize, kHeaderSlots);
    if (!deviceOpen_) return false;
    level_.Clear();
    hasData_ = false;
    startTimer_.Start(clock_.Now());
    open_ = true;
    return true;
}

void TAudioPlay::Close() {
    hasData_ = false;
    startTimer_.Stop();
    // Joins the device's thread: no Fill runs after this, so the ring can go.
    if (deviceOpen_) sink_->Close();
    deviceOpen_ = false;
    playing_ = false;
    {
        std::lock_guard guard(lock_);
        ring_.clear();
        written_ = 0;
        played_ = 0;
    }
    if (decoder_) DeleteMp3Decoder(decoder_);
    decoder_ = nullptr;
    open_ = false;
}

void TAudioPlay::Write(const std::uint8_t* packet, std::size_t size) {
    if (!decoder_ || !open_ || size <= TAudioPackHeader::kSize) return;
    const auto header = TAudioPackHeader::Parse({packet, size});
    if (!header) return;
    int extra = 0;
    int length = 0;
    const int result =
        DecodeMp3Data(decoder_, packet + TAudioPackHeader::kSize, static_cast<int>(header->Length),
                      decoded_.data(), kDecodeCapacity, &extra, &length);
    if (result != 0 || length <= 0) return;
    const auto bytes = std::min<std::size_t>(static_cast<std::size_t>(length), decoded_.size());
    // The encoder may put two frames into one packet; each whole frame counts on its own. A
    // length that is not made of whole frames is not ours to guess at.
    if (bytes % kFrameSize == 0)
        for (std::size_t at = 0; at < bytes; at += kFrameSize) Store(decoded_.data() + at);
    // The level follows whatever was decoded, even when the length was not made of whole frames
    // and nothing was stored.
    level_.Put(decoded_.data(), bytes);
    hasData_ = true;
}

void TAudioPlay::Store(const std::uint8_t* frame) {
    std::lock_guard guard(lock_);
    // Counting first puts frame n into slot n % 50, so the first frame lands in slot 1. NextLocked
    // also counts before it reads, and the two must stay in step.
    ++written_;
    std::memcpy(ring_.data() + static_cast<std::size_t>(written_ % kRingFrames) * kFrameSize, frame,
                kFrameSize);
}

int TAudioPlay::Level() const {
    if (!hasData_) return 0;
    const auto samples = level_.Samples();
    return samples ? AudioLevel(*samples) : 0;
}

void TAudioPlay::Step() {
    if (!open_ || playing_ || !startTimer_.Due(clock_.Now())) return;
    if (WrittenCount() <= 1) return;
    startTimer_.Stop();
    // Stays set until Close, so the sink is started once per Open; later gaps are bridged with
    // silence, not by a restart.
    playing_ = true;
    sink_->Start([this](std::uint8_t* block, std::size_t bytes) { Fill(block, bytes); });
}

void TAudioPlay::Fill(std::uint8_t* block, std::size_t bytes) {
    // Held through the copy as well, because NextLocked returns a pointer into the ring that Store
    // could overwrite or Close could clear.
    std::lock_guard guard(lock_);
    const std::uint8_t* frame = nullptr;
    if (lead_ < kHeaderSlots)
        ++lead_;  // the device's buffers start out silent
    else if (bytes == kFrameSize)
        frame = NextLocked();
    if (frame)
        std::memcpy(block, frame, kFrameSize);
    else
        std::memset(block, 0, bytes);
}

// The caller must hold lock_, and the pointer is good only while it does.
const std::uint8_t* TAudioPlay::NextLocked() {
    if (ring_.empty()) return nullptr;
    const int backlog = written_ - played_;
    auto slot = [this](int frame) {
        return ring_.data() + static_cast<std::size_t>(frame % kRingFrames) * kFrameSize;
    };
    // The newest frame is held back: with 10 written and 9 played the device gets silence and the
    // gap is noted.
    if (backlog < 2) {
        underrun_ = true;
        return nullptr;
    }
    if (backlog > 30) {
        // A burst: jump to 15 frames behind the newest and skip what lies between.
        played_ = written_ - 15;
        underrun_ = false;
        return slot(played_);
    }
    // After a gap, wait until a few frames have piled up rather than stutter frame by frame.
    if (underrun_ && backlog < 5) return nullptr;
    ++played_;
    underrun_ = false;
    return slot(played_);
}

int TAudioPlay::WrittenCount() const {
    std::lock_guard guard(lock_);
    return written_;
}

int TAudioPlay::PlayedCount() const {
    std::lock_guard guard(lock_);
    return played_;
}

bool TAudioPlay::Underrun() const {
    std::lock_guard guard(lock_);
    return underrun_;
}

}  // namespace kal::room
