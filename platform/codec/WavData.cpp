/*
 * Reads WAV bytes into a WavData and writes such bytes back out. Load fetches a file within a size
 * limit and passes it to Parse, which walks the RIFF chunks in file order. ReadFormat fills and
 * checks the format fields when the fmt chunk comes by, and the first data chunk ends the walk, so
 * fmt has to come before data. Chunks of other kinds are skipped.
 */
#include "platform/codec/WavData.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/base/ByteIO.h"

namespace kal {
namespace {

// The fields that ReadFormat takes from a plain header: 2 + 2 + 4 + 4 + 2 + 2 bytes.
constexpr std::size_t kFmtMinSize = 16;
// The plain 16 bytes, then extension size (2), valid bits (2), channel mask (4) and the GUID (16).
constexpr std::size_t kFmtExtensibleSize = 40;
// The sub-format GUID of an extensible header is {tag}-0000-0010-8000-00AA00389B71; the tag
// sits in its first two bytes.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Returns false in every case so that a check can report and leave in one statement; error may be
// null.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Compares four bytes without looking at the span's size, so callers pass at least four.
bool Tag(std::span<const std::uint8_t> bytes, const char* tag) {
    return std::memcmp(bytes.data(), tag, 4) == 0;
}

bool ReadFormat(std::span<const std::uint8_t> chunk, WavData& out, std::string* error) {
    if (chunk.size() < kFmtMinSize) return Fail(error, "fmt chunk too short");
    ByteReader r(chunk);
    out.Format = r.U16();
    out.Channels = r.U16();
    out.SampleRate = r.U32();
    r.U32();  // bytes per second: derived, often wrong in the wild
    const std::uint16_t blockAlign = r.U16();
    out.BitsPerSample = r.U16();
    if (out.Format == WavData::kFormatExtensible) {
        if (chunk.size() < kFmtExtensibleSize) return Fail(error, "extensible fmt too short");
        // The GUID starts at 16 + 2 + 2 + 4 = 24: the tag fills bytes 24 and 25, the fixed tail
        // starts at 26.
        r.At(24);
        const std::uint16_t subFormat = r.U16();
        if (std::memcmp(chunk.data() + 26, kGuidTail, sizeof(kGuidTail)) != 0)
            return Fail(error, "unknown sub-format");
        // From here on the checks judge the sub-format, so a sub-format that is neither PCM nor
        // float is refused below.
        out.Format = subFormat;
    }
    const auto number = [](auto v) { return std::to_string(v); };
    if (out.Format != WavData::kFormatPcm && out.Format != WavData::kFormatFloat)
        return Fail(error, "not PCM (format " + number(out.Format) + ")");
    if (out.Channels == 0 || out.Channels > WavData::kMaxChannels)
        return Fail(error, "bad channel count " + number(out.Channels));
    if (out.SampleRate == 0 || out.SampleRate > WavData::kMaxSampleRate)
        return Fail(error, "bad sample rate " + number(out.SampleRate));
    const std::uint16_t bits = out.BitsPerSample;
    const bool pcmBits = bits == 8 || bits == 16 || bits == 32;
    if (out.Format == WavData::kFormatPcm && !pcmBits)
        return Fail(error, "unsupported sample size " + number(bits));
    if (out.Format == WavData::kFormatFloat && bits != 32)
        return Fail(error, "unsupported float size " + number(bits));
    // 16-bit stereo must state 2 * (16 / 8) = 4. With channels and bits already checked,
    // BlockAlign() is at least 1 here, and Parse relies on that when it divides by it.
    if (blockAlign != out.BlockAlign())
        return Fail(error, "block align " + number(blockAlign) + " does not fit the format");
    return true;
}

}  // namespace

// The size is widened to 64 bits before the multiplication, which would leave 32 bits after about
// 2 MB. For 16-bit mono at 44100 Hz, 44100 bytes give 44100 * 1000 / 88200 = 500 ms.
std::int64_t WavData::DurationMs() const {
    const std::uint32_t rate = BytesPerSecond();
    return rate == 0 ? 0 : static_cast<std::int64_t>(Data.size()) * 1000 / rate;
}

std::optional<WavData> WavData::Parse(std::span<const std::uint8_t> file, std::string* error) {
    ByteReader r(file);
    // Twelve bytes cover the RIFF tag, the size and the WAVE tag, so the reads up to the loop stay
    // inside the file.
    if (r.Size() < 12 || !Tag(r.Bytes(4), "RIFF")) {
        Fail(error, "not a RIFF file");
        return std::nullopt;
    }
    r.U32();  // the RIFF size: the file's own length is what counts
    if (!Tag(r.Bytes(4), "WAVE")) {
        Fail(error, "not a WAVE file");
        return std::nullopt;
    }
    WavData wav;
    bool haveFormat = false;
    // A chunk header takes 8 bytes; a shorter rest is ignored.
    while (r.Remaining() >= 8) {
        const auto id = r.Bytes(4);
        const std::size_t size = r.U32();
        // Handled before the bounds check below, because a data chunk may claim more than the file
        // has while other chunks may not.
        if (Tag(id, "data")) {
            if (!haveFormat) {
                Fail(error, "data before fmt");
                return std::nullopt;
            }
            // A truncated or still-growing file (size 0 or -1) plays what is there.
            const std::size_t have = std::min(size, r.Remaining());
            // Cuts to whole sample frames: 1003 bytes with a block align of 4 keep 1000.
            const std::size_t whole = have - have % wav.BlockAlign();
            const auto body = file.subspan(r.Pos(), whole);
            wav.Data.assign(body.begin(), body.end());
            return wav;
        }
        if (size > r.Remaining()) {
            Fail(error, "chunk runs past the end of the file");
            return std::nullopt;
        }
        const auto body = r.Bytes(size);
        if (Tag(id, "fmt ")) {
            if (!ReadFormat(body, wav, error)) return std::nullopt;
            haveFormat = true;
        }
        // A last chunk of odd size may lack its padding byte, hence the test for remaining bytes.
        if (size % 2 == 1 && r.Remaining() > 0) r.Skip(1);  // chunks are padded to even sizes
    }
    Fail(error, haveFormat ? "no data chunk" : "no fmt chunk");
    return std::nullopt;
}

std::optional<WavData> WavData::Load(const std::string& path, std::size_t maxBytes,
                                     std::string* error) {
    // Opened at the end, so that tellg gives the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        Fail(error, "cannot open " + path);
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    // Checked before the buffer is allocated, so maxBytes also bounds the memory used.
    if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes) {
        Fail(error, size < 0 ? "cannot read " + path : "file too large");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps only the bytes really read, should the read come up short.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return Parse(bytes, error);
}

std::vector<std::uint8_t> WavData::Build(std::uint16_t channels, std::uint32_t sampleRate,
                                         std::uint16_t bitsPerSample,
                                         std::span<const std::uint8_t> data, std::uint16_t format) {
    const auto blockAlign = static_cast<std::uint16_t>(channels * (bitsPerSample / 8));
    const auto size = static_cast<std::uint32_t>(data.size());
    ByteWriter w;
    // The RIFF size counts what follows its own field, padding included. For 100 data bytes it is
    // 4 + 24 + 108 = 136, in a file of 144 bytes.
    w.Bytes("RIFF").U32(4 + (8 + 16) + (8 + size + size % 2)).Bytes("WAVE");
    w.Bytes("fmt ").U32(16).U16(format).U16(channels).U32(sampleRate);
    w.U32(sampleRate * blockAlign).U16(blockAlign).U16(bitsPerSample);
    w.Bytes("data").U32(size).Bytes(data);
    // The padding byte counts in the RIFF size but not in the data chunk's own size.
    if (size % 2 == 1) w.U8(0);
    return w.Take();
}

}  // namespace kal
