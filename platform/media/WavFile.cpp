/*
 * Reads WAV bytes from a file or from memory, has WavData check and take them apart, and keeps the
 * result in Qt types; the way back builds a file image through the same codec. Loading a file ends
 * in the in-memory parse, so both apply the same size limit.
 */
#include "platform/media/WavFile.h"

#include <QFile>
#include <span>
#include <string>

#include "platform/codec/WavData.h"

namespace kal {
namespace {

// A view, not a copy: bytes must outlive the span and stay unchanged meanwhile.
std::span<const std::uint8_t> BytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

}  // namespace

std::optional<WavFile> WavFile::Load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        if (error) *error = "file too large";
        return std::nullopt;
    }
    // Asks for one byte more than allowed, so that a file which grew after the size check is still
    // refused by Parse.
    return Parse(file.read(kMaxFileBytes + 1), error);
}

std::optional<WavFile> WavFile::Parse(const QByteArray& bytes, QString* error) {
    if (bytes.size() > kMaxFileBytes) {
        if (error) *error = "file too large";
        return std::nullopt;
    }
    std::string why;
    auto parsed = WavData::Parse(BytesOf(bytes), &why);
    if (!parsed) {
        if (error) *error = QString::fromStdString(why);
        return std::nullopt;
    }
    WavFile wav;
    wav.format_ = parsed->Format;
    wav.channels_ = parsed->Channels;
    wav.sampleRate_ = parsed->SampleRate;
    wav.bits_ = parsed->BitsPerSample;
    // This constructor copies the samples, so the result depends neither on parsed nor on the
    // input bytes.
    wav.data_ = QByteArray(reinterpret_cast<const char*>(parsed->Data.data()),
                           static_cast<qsizetype>(parsed->Data.size()));
    return wav;
}

QByteArray WavFile::Build(quint16 channels, quint32 sampleRate, quint16 bitsPerSample,
                          const QByteArray& data, quint16 format) {
    const auto out = WavData::Build(channels, sampleRate, bitsPerSample, BytesOf(data), format);
    return QByteArray(reinterpret_cast<const char*>(out.data()),
                      static_cast<qsizetype>(out.size()));
}

qint64 WavFile::DurationMs() const {
    const quint32 rate = BytesPerSecond();
    // Widened to 64 bits before multiplying, and rounded down: 88200 bytes at 176400 bytes a
    // second (44100 Hz, stereo, 16 bits) are 500 ms. A default-made object has rate 0 and lasts 0
    // ms.
    return rate == 0 ? 0 : static_cast<qint64>(data_.size()) * 1000 / rate;
}

}  // namespace kal
