#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codec/MediaStreams.h"

namespace kal {

// The capture path works in ten chunks a second (100 ms each), as the audio packets carry.
constexpr std::uint32_t kAudioChunkMs = 100;

// 8- or 16-bit integer PCM of 1..8 channels at a sane rate: what every back end here plays and
// records.
constexpr bool IsPlainPcm(const AudioFormat& format) {
    return (format.BitsPerSample == 8 || format.BitsPerSample == 16) && format.Channels >= 1 &&
           format.Channels <= 8 && format.SampleRate >= 1000 && format.SampleRate <= 384000;
}

constexpr std::size_t PcmBytesPerSecond(const AudioFormat& format) {
    return static_cast<std::size_t>(format.SampleRate) *
           static_cast<std::size_t>(format.Channels * format.BitsPerSample / 8);
}

// Bytes of `ms` milliseconds of PCM, whole sample frames; 0 for a format that is not plain PCM.
constexpr std::size_t PcmBytes(const AudioFormat& format, std::uint32_t ms) {
    if (!IsPlainPcm(format)) return 0;
    const auto frame = static_cast<std::size_t>(format.Channels * format.BitsPerSample / 8);
    return static_cast<std::size_t>(format.SampleRate) * ms / 1000 * frame;
}

// Milliseconds that `bytes` of PCM last.
constexpr std::uint32_t PcmMs(const AudioFormat& format, std::size_t bytes) {
    const std::size_t perSecond = PcmBytesPerSecond(format);
    return perSecond == 0 ? 0 : static_cast<std::uint32_t>(bytes * 1000 / perSecond);
}

}  // namespace kal
