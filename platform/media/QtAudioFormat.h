#pragma once

#include <QAudioFormat>

#include "platform/codec/MediaStreams.h"

namespace kal {

// The Qt form of a plain PCM format (8-bit unsigned or 16-bit signed samples).
inline QAudioFormat ToQtAudioFormat(const AudioFormat& format) {
    QAudioFormat qt;
    qt.setSampleRate(format.SampleRate);
    qt.setChannelCount(format.Channels);
    qt.setSampleFormat(format.BitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return qt;
}

}  // namespace kal
