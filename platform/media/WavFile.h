#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/codec/WavData.h"

namespace kal {

// A PCM sound from a RIFF/WAVE file, for the Qt side: WavData reads it (integer PCM of 8, 16
// or 32 bits, 32-bit float, or the extensible header naming either, all within the file's
// bytes), and this keeps it as Qt types.
class WavFile {
public:
    static constexpr quint16 kFormatPcm = WavData::kFormatPcm;
    static constexpr quint16 kFormatFloat = WavData::kFormatFloat;
    static constexpr quint16 kFormatExtensible = WavData::kFormatExtensible;
    // Notices are seconds long; anything larger is not a notice sound.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    static constexpr quint16 kMaxChannels = WavData::kMaxChannels;
    static constexpr quint32 kMaxSampleRate = WavData::kMaxSampleRate;

    // Nothing, with the reason in *error when given, for a missing, oversized or malformed file.
    static std::optional<WavFile> Load(const QString& path, QString* error = nullptr);
    static std::optional<WavFile> Parse(const QByteArray& bytes, QString* error = nullptr);
    // The bytes of a canonical PCM (or float, for 32-bit float data) WAV file.
    static QByteArray Build(quint16 channels, quint32 sampleRate, quint16 bitsPerSample,
                            const QByteArray& data, quint16 format = kFormatPcm);

    // kFormatPcm or kFormatFloat (an extensible header is reported as what it names).
    quint16 Format() const { return format_; }
    quint16 Channels() const { return channels_; }
    quint32 SampleRate() const { return sampleRate_; }
    quint16 BitsPerSample() const { return bits_; }
    quint16 BlockAlign() const { return static_cast<quint16>(channels_ * (bits_ / 8)); }
    quint32 BytesPerSecond() const { return sampleRate_ * BlockAlign(); }
    // Whole sample frames only: a trailing partial frame is dropped.
    const QByteArray& Data() const { return data_; }
    qint64 DurationMs() const;

private:
    quint16 format_ = kFormatPcm;
    quint16 channels_ = 0;
    quint32 sampleRate_ = 0;
    quint16 bits_ = 0;
    QByteArray data_;
};

}  // namespace kal
