/*
 * Delivers PCM in fixed 100 ms chunks as the pacer's clock advances. Start sizes one chunk buffer
 * and hands Step to the pacer; Step then has the subclass fill that buffer and passes it to the
 * callback once for each due time reached. The tone class supplies a sine whose phase carries over
 * from chunk to chunk.
 */
#include "platform/codec/PacedAudioSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/codec/AudioFormats.h"

namespace kal {
PacedAudioSource::PacedAudioSource(const Clock& clock) : pacer_(clock) {}

// Subclasses stop the thread in their own destructors, before their Fill goes away.
PacedAudioSource::~PacedAudioSource() { Stop(); }

bool PacedAudioSource::Start(const AudioFormat& format, OnPcm onPcm) {
    // Prepare is tested last, so a Start refused because the source is already running leaves the
    // state that the running Fill uses untouched.
    if (pacer_.Running() || !onPcm || PcmBytes(format, kChunkMs) == 0 || !Prepare(format))
        return false;
    onPcm_ = std::move(onPcm);
    chunk_.assign(PcmBytes(format, kChunkMs), 0);
    due_ = pacer_.Time().Now() + kChunkMs;
    return pacer_.Start([this](std::uint32_t now) { Step(now); });
}

void PacedAudioSource::Stop() { pacer_.Stop(); }

void PacedAudioSource::Step(std::uint32_t now) {
    const std::int32_t late = TickDiff(now, due_);
    if (late < 0) return;
    // A backlog of 1000 ms or more is cut to ten chunks: 2500 ms late, due_ becomes now - 900, the
    // loop delivers for now - 900 up to now, and the next chunk is due at now + 100.
    if (static_cast<std::uint32_t>(late) >= kMaxCatchUpChunks * kChunkMs)
        due_ = now - (kMaxCatchUpChunks - 1) * kChunkMs;
    while (TickDiff(now, due_) >= 0) {
        Fill(chunk_.data(), chunk_.size());
        onPcm_(chunk_.data(), chunk_.size());
        ++delivered_;
        due_ += kChunkMs;
    }
}

ToneSource::ToneSource(double frequencyHz, double amplitude, const Clock& clock)
    : PacedAudioSource(clock),
      frequency_(frequencyHz),
      amplitude_(std::clamp(amplitude, 0.0, 1.0)) {}

ToneSource::~ToneSource() { Stop(); }

bool ToneSource::Prepare(const AudioFormat& format) {
    format_ = format;
    phase_ = 0;
    return true;
}

void ToneSource::Fill(std::uint8_t* pcm, std::size_t bytes) {
    const std::size_t width = static_cast<std::size_t>(format_.BitsPerSample / 8);
    const std::size_t frames = bytes / (width * static_cast<std::size_t>(format_.Channels));
    const double step = 2 * std::numbers::pi * frequency_ / format_.SampleRate;
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = amplitude_ * std::sin(phase_);
        // Kept within one period, so that the tone stays exact however long it runs.
        phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
        for (int c = 0; c < format_.Channels; ++c) {
            // 8-bit PCM is unsigned around 128, wider PCM signed and little-endian. With the
            // amplitude clamped to 0..1, samples stay within 1..255 or -32767..32767, so neither
            // cast overflows.
            if (width == 1) {
                *pcm++ = static_cast<std::uint8_t>(std::lround(128 + 127 * value));
            } else {
                const auto s = static_cast<std::int16_t>(std::lround(32767 * value));
                *pcm++ = static_cast<std::uint8_t>(s & 0xFF);
                *pcm++ = static_cast<std::uint8_t>((s >> 8) & 0xFF);
            }
        }
    }
}

}  // namespace kal
