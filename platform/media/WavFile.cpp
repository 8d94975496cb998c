#include "platform/media/WavFile.h"

#include <QFile>
#include <cstring>

#include "platform/base/ByteIO.h"

namespace kal {
namespace {

constexpr std::size_t kFmtMinSize = 16;
constexpr std::size_t kFmtExtensibleSize = 40;
// The sub-format GUID of an extensible header is {tag}-0000-0010-8000-00AA00389B71; the tag
// sits in its first two bytes.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool Fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

bool Tag(std::span<const std::uint8_t> bytes, const char* tag) {
    return std::memcmp(bytes.data(), tag, 4) == 0;
}

struct FormatChunk {
    quint16 format = 0;
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 bits = 0;
};

bool ReadFormat(std::span<const std::uint8_t> chunk, FormatChunk& out, QString* error) {
    if (chunk.size() < kFmtMinSize) return Fail(error, "fmt chunk too short");
    ByteReader r(chunk);
    out.format = r.U16();
    out.channels = r.U16();
    out.rate = r.U32();
    r.U32();  // bytes per second: derived, often wrong in the wild
    const quint16 blockAlign = r.U16();
    out.bits = r.U16();
    if (out.format == WavFile::kFormatExtensible) {
        if (chunk.size() < kFmtExtensibleSize) return Fail(error, "extensible fmt too short");
        r.At(24);
        const quint16 subFormat = r.U16();
        if (std::memcmp(chunk.data() + 26, kGuidTail, sizeof(kGuidTail)) != 0)
            return Fail(error, "unknown sub-format");
        out.format = subFormat;
    }
    if (out.format != WavFile::kFormatPcm && out.format != WavFile::kFormatFloat)
        return Fail(error, QString("not PCM (format %1)").arg(out.format));
    if (out.channels == 0 || out.channels > WavFile::kMaxChannels)
        return Fail(error, QString("bad channel count %1").arg(out.channels));
    if (out.rate == 0 || out.rate > WavFile::kMaxSampleRate)
        return Fail(error, QString("bad sample rate %1").arg(out.rate));
    const bool pcmBits = out.bits == 8 || out.bits == 16 || out.bits == 32;
    if (out.format == WavFile::kFormatPcm && !pcmBits)
        return Fail(error, QString("unsupported sample size %1").arg(out.bits));
    if (out.format == WavFile::kFormatFloat && out.bits != 32)
        return Fail(error, QString("unsupported float size %1").arg(out.bits));
    if (blockAlign != out.channels * (out.bits / 8))
        return Fail(error, QString("block align %1 does not fit the format").arg(blockAlign));
    return true;
}

}  // namespace

std::optional<WavFile> WavFile::Load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(error, "cannot open " + path);
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        Fail(error, "file too large");
        return std::nullopt;
    }
    return Parse(file.read(kMaxFileBytes + 1), error);
}

std::optional<WavFile> WavFile::Parse(const QByteArray& bytes, QString* error) {
    if (bytes.size() > kMaxFileBytes) {
        Fail(error, "file too large");
        return std::nullopt;
    }
    ByteReader r(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (r.Size() < 12 || !Tag(r.Bytes(4), "RIFF")) {
        Fail(error, "not a RIFF file");
        return std::nullopt;
    }
    r.U32();  // the RIFF size: the file's own length is what counts
    if (!Tag(r.Bytes(4), "WAVE")) {
        Fail(error, "not a WAVE file");
        return std::nullopt;
    }
    std::optional<FormatChunk> format;
    while (r.Remaining() >= 8) {
        const auto id = r.Bytes(4);
        const std::size_t size = r.U32();
        if (Tag(id, "data")) {
            if (!format) {
                Fail(error, "data before fmt");
                return std::nullopt;
            }
            // A truncated or still-growing file (size 0 or -1) plays what is there.
            const std::size_t have = std::min(size, r.Remaining());
            WavFile wav;
            wav.format_ = format->format;
            wav.channels_ = format->channels;
            wav.sampleRate_ = format->rate;
            wav.bits_ = format->bits;
            const std::size_t whole = have - have % wav.BlockAlign();
            wav.data_ = bytes.mid(static_cast<qsizetype>(r.Pos()), static_cast<qsizetype>(whole));
            return wav;
        }
        if (size > r.Remaining()) {
            Fail(error, "chunk runs past the end of the file");
            return std::nullopt;
        }
        const auto body = r.Bytes(size);
        if (Tag(id, "fmt ")) {
            FormatChunk f;
            if (!ReadFormat(body, f, error)) return std::nullopt;
            format = f;
        }
        if (size % 2 == 1 && r.Remaining() > 0) r.Skip(1);  // chunks are padded to even sizes
    }
    Fail(error, format ? "no data chunk" : "no fmt chunk");
    return std::nullopt;
}

QByteArray WavFile::Build(quint16 channels, quint32 sampleRate, quint16 bitsPerSample,
                          const QByteArray& data, quint16 format) {
    const quint16 blockAlign = static_cast<quint16>(channels * (bitsPerSample / 8));
    const auto size = static_cast<std::uint32_t>(data.size());
    ByteWriter w;
    w.Bytes("RIFF").U32(4 + (8 + 16) + (8 + size + size % 2)).Bytes("WAVE");
    w.Bytes("fmt ").U32(16).U16(format).U16(channels).U32(sampleRate);
    w.U32(sampleRate * blockAlign).U16(blockAlign).U16(bitsPerSample);
    w.Bytes("data").U32(size).Bytes(std::string_view(data.constData(), size));
    if (size % 2 == 1) w.U8(0);
    const auto& out = w.Data();
    return QByteArray(reinterpret_cast<const char*>(out.data()),
                      static_cast<qsizetype>(out.size()));
}

qint64 WavFile::DurationMs() const {
    const quint32 rate = BytesPerSecond();
    return rate == 0 ? 0 : static_cast<qint64>(data_.size()) * 1000 / rate;
}

}  // namespace kal
