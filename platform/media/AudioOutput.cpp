#include "platform/media/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace kal {
namespace {

// Beyond the sound's own length: device start-up and buffering.
constexpr int kTimeoutMarginMs = 3000;

QAudioFormat AudioFormatOf(const WavFile& wav) {
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(wav.SampleRate()));
    format.setChannelCount(wav.Channels());
    if (wav.Format() == WavFile::kFormatFloat)
        format.setSampleFormat(QAudioFormat::Float);
    else if (wav.BitsPerSample() == 8)
        format.setSampleFormat(QAudioFormat::UInt8);
    else if (wav.BitsPerSample() == 16)
        format.setSampleFormat(QAudioFormat::Int16);
    else
        format.setSampleFormat(QAudioFormat::Int32);
    return format;
}

int EffectiveTimeout(const WavFile& wav, int timeoutMs) {
    if (timeoutMs >= 0) return timeoutMs;
    return static_cast<int>(std::min<qint64>(wav.DurationMs() + kTimeoutMarginMs, INT32_MAX));
}

// Runs the calling thread's events for ms milliseconds.
void WaitMs(qint64 ms) {
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

AudioOutput::AudioOutput(Mode mode, Wait wait) : wait_(std::move(wait)) {
    if (!wait_) wait_ = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    if (mode == Mode::NullSink) return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    nullSink_ = false;
    deviceDescription_ = device.description();
}

QString AudioOutput::Backend() const {
    if (nullSink_) return QStringLiteral("null sink");
    return QStringLiteral("Qt Multimedia: ") + deviceDescription_;
}

bool AudioOutput::PlayBlocking(const WavFile& wav, int timeoutMs) {
    const int timeout = EffectiveTimeout(wav, timeoutMs);
    if (wav.Data().isEmpty()) return true;
    return nullSink_ ? PlayOnNullSink(wav, timeout) : PlayOnDevice(wav, timeout);
}

bool AudioOutput::PlayOnNullSink(const WavFile& wav, int timeoutMs) {
    const qint64 duration = wav.DurationMs();
    const bool whole = duration <= timeoutMs;
    const qint64 played = whole ? duration : timeoutMs;
    const qint64 bytes =
        whole ? wav.Data().size()
              : std::min<qint64>(wav.Data().size(), played * wav.BytesPerSecond() / 1000 /
                                                        wav.BlockAlign() * wav.BlockAlign());
    wait_(std::chrono::milliseconds(played));
    nullBytes_ += bytes;
    nullPlayedMs_ += played;
    if (whole) ++nullSounds_;
    return whole;
}

bool AudioOutput::PlayOnDevice(const WavFile& wav, int timeoutMs) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    QByteArray data = wav.Data();
    QBuffer source(&data);
    source.open(QIODevice::ReadOnly);
    QAudioSink sink(device, AudioFormatOf(wav));
    QEventLoop loop;
    bool drained = false;
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&](QAudio::State state) {
        // Idle before the end is an underrun: the sink picks up again by itself.
        if (state == QAudio::IdleState && source.atEnd()) drained = true;
        if (drained || state == QAudio::StoppedState) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer elapsed;
    elapsed.start();
    sink.start(&source);
    if (sink.error() == QAudio::NoError && sink.state() != QAudio::StoppedState) loop.exec();
    // Idle means the device took the last bytes; let them sound before returning.
    if (drained) WaitMs(std::min<qint64>(wav.DurationMs(), timeoutMs) - elapsed.elapsed());
    const bool ok = drained && sink.error() == QAudio::NoError;
    sink.stop();
    return ok;
}

}  // namespace kal
