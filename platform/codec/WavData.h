#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kal {

// A PCM sound from the bytes of a RIFF/WAVE file: integer PCM of 8, 16 or 32 bits, 32-bit
// float, or the extensible header naming either. Everything is read within the given bytes; a
// header that points outside them, or sizes that make no sense, is refused. No Qt: the engine's
// test sources read files with it, and the Qt sound player wraps it.
struct WavData {
    static constexpr std::uint16_t kFormatPcm = 1;
    static constexpr std::uint16_t kFormatFloat = 3;
    static constexpr std::uint16_t kFormatExtensible = 0xFFFE;
    static constexpr std::uint16_t kMaxChannels = 8;
    static constexpr std::uint32_t kMaxSampleRate = 384000;

    // kFormatPcm or kFormatFloat (an extensible header is reported as what it names).
    std::uint16_t Format = kFormatPcm;
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint16_t BitsPerSample = 0;
    // Whole sample frames only: a trailing partial frame is dropped.
    std::vector<std::uint8_t> Data;

    std::uint16_t BlockAlign() const {
        return static_cast<std::uint16_t>(Channels * (BitsPerSample / 8));
    }
    std::uint32_t BytesPerSecond() const { return SampleRate * BlockAlign(); }
    std::int64_t DurationMs() const;

    // Nothing, with the reason in *error when given, for bytes that are not a PCM WAV file.
    static std::optional<WavData> Parse(std::span<const std::uint8_t> file,
                                        std::string* error = nullptr);
    // Reads at most maxBytes of the file at path.
    static std::optional<WavData> Load(const std::string& path, std::size_t maxBytes,
                                       std::string* error = nullptr);
    // The bytes of a canonical PCM (or float, for 32-bit float data) WAV file.
    static std::vector<std::uint8_t> Build(std::uint16_t channels, std::uint32_t sampleRate,
                                           std::uint16_t bitsPerSample,
                                           std::span<const std::uint8_t> data,
                                           std::uint16_t format = kFormatPcm);
};

}  // namespace kal
