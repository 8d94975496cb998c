/*
 * Supplies audio from a WAV file kept whole in memory. Prepare loads it and accepts only an exact
 * match with the asked format; Fill then copies from position_ onwards and loops at the end, so it
 * needs a successful Prepare first.
 */
#include "platform/codec/WavFileSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kal {

WavFileSource::WavFileSource(std::string path, const Clock& clock)
    : PacedAudioSource(clock), path_(std::move(path)) {}

// Stops while the members that Fill reads still exist; the base destructor runs after they are
// gone.
WavFileSource::~WavFileSource() { Stop(); }

bool WavFileSource::Prepare(const AudioFormat& format) {
    lastError_.clear();
    auto wav = WavData::Load(path_, kMaxFileBytes, &lastError_);
    if (!wav) return false;
    const bool same = wav->Format == WavData::kFormatPcm &&
                      wav->SampleRate == static_cast<std::uint32_t>(format.SampleRate) &&
                      wav->Channels == format.Channels &&
                      wav->BitsPerSample == format.BitsPerSample;
    if (!same) {
        lastError_ = "the file is not PCM in the asked format";
        return false;
    }
    // Fill takes a remainder by the data size and could not advance on empty data.
    if (wav->Data.empty()) {
        lastError_ = "the file holds no sound";
        return false;
    }
    wav_ = std::move(*wav);
    position_ = 0;
    return true;
}

void WavFileSource::Fill(std::uint8_t* pcm, std::size_t bytes) {
    while (bytes > 0) {
        // With 10 bytes of data, position 8 and 5 wanted, it copies 2, wraps to 0, copies 3 and
        // ends at position 3.
        const std::size_t n = std::min(bytes, wav_.Data.size() - position_);
        std::memcpy(pcm, wav_.Data.data() + position_, n);
        pcm += n;
        bytes -= n;
        position_ = (position_ + n) % wav_.Data.size();
    }
}

}  // namespace kal
