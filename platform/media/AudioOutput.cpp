/*
 * Plays PCM either through a worker thread that feeds the device or, on the null sink, by counting
 * bytes and letting time pass. Write copies each buffer into queue_ and wakes FeedOnThread, which
 * a timer also runs, to move as many bytes as the device has room for; lock_ guards the queue,
 * frontTaken_ and failed_. PlayBlocking sends a whole sound down the same path: it opens the
 * device, writes once, waits on written_ for the queue to empty, sleeps through the tail and
 * closes. An open stream therefore has to be closed before a sound can play.
 */
#include "platform/media/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/codec/AudioFormats.h"
#include "platform/media/QtAudioFormat.h"

namespace kal {
namespace {

// Beyond the sound's own length: device start-up and buffering.
constexpr int kTimeoutMarginMs = 3000;
// How often the device thread tops up the device from the queue; well inside one buffer.
constexpr int kFeedMs = 10;
// The device's own buffer: enough to ride out a busy machine, short enough to keep the
// playout delay of the jitter buffer what it says.
constexpr int kDeviceBufferMs = 200;

// Float is told by the format tag; other samples go by width, and any width except 8 or 16 is
// taken as 32-bit.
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
    // The sum is capped before the cast, so a very long sound yields INT32_MAX rather than a
    // wrapped value. A 2000 ms sound gets 5000 ms.
    return static_cast<int>(std::min<qint64>(wav.DurationMs() + kTimeoutMarginMs, INT32_MAX));
}

}  // namespace

AudioOutput::AudioOutput(Mode mode, Wait wait) : wait_(std::move(wait)) {
    if (!wait_) wait_ = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    if (mode == Mode::NullSink) return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    // The choice is made once here: if the device goes away later, Open fails rather than falling
    // back to the null sink.
    nullSink_ = false;
    deviceDescription_ = device.description();
}

AudioOutput::AudioOutput(const QAudioDevice& device)
    : wait_([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }),
      chosen_(device),
      nullSink_(false),
      deviceDescription_(device.description()) {}

AudioOutput::~AudioOutput() { Close(); }

QString AudioOutput::Backend() const {
    if (nullSink_) return QStringLiteral("null sink");
    return QStringLiteral("Qt Multimedia: ") + deviceDescription_;
}

bool AudioOutput::Open(const AudioFormat& format) {
    if (open_ || !IsPlainPcm(format)) return false;
    open_ = nullSink_ || OpenDevice(ToQtAudioFormat(format));
    return open_;
}

void AudioOutput::Write(const std::uint8_t* pcm, std::size_t bytes) {
    if (!open_ || bytes == 0) return;
    if (nullSink_) {
        nullBytes_ += static_cast<qint64>(bytes);
        if (OnBufferDone) OnBufferDone();
        return;
    }
    {
        // QByteArray takes its own copy, so the caller may reuse pcm as soon as Write returns.
        std::lock_guard guard(lock_);
        queue_.emplace_back(reinterpret_cast<const char*>(pcm), static_cast<qsizetype>(bytes));
    }
    // At once rather than at the next feed tick: the jitter buffer already waited.
    QMetaObject::invokeMethod(
        context_.get(), [this] { FeedOnThread(); }, Qt::QueuedConnection);
}

void AudioOutput::Close() {
    if (!open_) return;
    open_ = false;
    if (!nullSink_) CloseDevice();
}

bool AudioOutput::OpenDevice(const QAudioFormat& format) {
    const QAudioDevice device = chosen_ ? *chosen_ : QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(format)) return false;
    {
        // failed_ stays set after an error, so each opening has to clear it or the feed would send
        // nothing.
        std::lock_guard guard(lock_);
        queue_.clear();
        frontTaken_ = 0;
        failed_ = false;
    }
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName("audio output");
    context_ = std::make_unique<QObject>();
    context_->moveToThread(thread_.get());
    thread_->start();
    bool started = false;
    QMetaObject::invokeMethod(
        context_.get(),
        [&] {
            sink_ = new QAudioSink(device, format, context_.get());
            // bytesForDuration counts in microseconds, hence the factor of 1000.
            sink_->setBufferSize(format.bytesForDuration(kDeviceBufferMs * 1000));
            io_ = sink_->start();
            started = io_ && sink_->error() == QAudio::NoError;
            auto* feed = new QTimer(context_.get());
            QObject::connect(feed, &QTimer::timeout, context_.get(), [this] { FeedOnThread(); });
            feed->start(kFeedMs);
        },
        Qt::BlockingQueuedConnection);
    if (!started) CloseDevice();
    return started;
}

void AudioOutput::CloseDevice() {
    if (!thread_) return;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            if (sink_) sink_->stop();
            sink_ = nullptr;
            io_ = nullptr;
            // The sink and the feed timer end on their own thread: a timer cannot be stopped
            // from another one.
            // (One at a time: deleting one may delete another.)
            while (!context_->children().isEmpty()) delete context_->children().first();
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    context_.reset();
    thread_.reset();
    std::lock_guard guard(lock_);
    queue_.clear();
    frontTaken_ = 0;
}

void AudioOutput::FeedOnThread() {
    if (!sink_ || !io_) return;
    // Finished buffers are counted under the lock and reported after it is released, so
    // OnBufferDone may call Write without deadlocking on lock_.
    int done = 0;
    {
        std::lock_guard guard(lock_);
        // Other errors, such as an underrun when the queue ran dry, do not end playback.
        if (sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError)
            failed_ = true;
        qsizetype room = sink_->bytesFree();
        while (!failed_ && room > 0 && !queue_.empty()) {
            const QByteArray& front = queue_.front();
            // If 2000 bytes are free and the front buffer holds 5000, 2000 go now and frontTaken_
            // becomes 2000; the next feed carries on from there.
            const qsizetype n = std::min(room, front.size() - frontTaken_);
            const qint64 took = io_->write(front.constData() + frontTaken_, n);
            // The device took nothing, so the bytes stay queued for the next tick.
            if (took <= 0) break;
            frontTaken_ += took;
            room -= took;
            if (frontTaken_ == front.size()) {
                queue_.pop_front();
                frontTaken_ = 0;
                ++done;
            }
        }
    }
    if (done > 0 || failed_) written_.notify_all();
    for (; done > 0; --done)
        if (OnBufferDone) OnBufferDone();
}

bool AudioOutput::WaitWritten(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // The predicate also ends the wait on failure, so a broken device does not hold the caller for
    // the whole limit.
    return written_.wait_for(guard, limit, [this] { return queue_.empty() || failed_; }) &&
           !failed_;
}

bool AudioOutput::PlayBlocking(const WavFile& wav, int timeoutMs) {
    const int timeout = EffectiveTimeout(wav, timeoutMs);
    if (wav.Data().isEmpty()) return true;
    if (open_) return false;  // the stream has the device
    return nullSink_ ? PlayOnNullSink(wav, timeout) : PlayOnDevice(wav, timeout);
}

bool AudioOutput::PlayOnNullSink(const WavFile& wav, int timeoutMs) {
    const qint64 duration = wav.DurationMs();
    const bool whole = duration <= timeoutMs;
    const qint64 played = whole ? duration : timeoutMs;
    // A sound that is cut off counts in whole sample frames: at 176400 bytes per second and 4-byte
    // blocks, 333 ms is 58741 bytes, rounded down to 58740.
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
    QElapsedTimer elapsed;
    elapsed.start();
    if (!OpenDevice(AudioFormatOf(wav))) return false;
    // Needed before Write, which drops everything while open_ is false, and for Close, which would
    // otherwise skip the teardown.
    open_ = true;
    Write(reinterpret_cast<const std::uint8_t*>(wav.Data().constData()),
          static_cast<std::size_t>(wav.Data().size()));
    bool ok = WaitWritten(std::chrono::milliseconds(timeoutMs));
    // The device took the last bytes; let them sound before returning.
    const qint64 rest = std::min<qint64>(wav.DurationMs(), timeoutMs) - elapsed.elapsed();
    // If the last bytes of a 1000 ms sound were taken 820 ms after the timer started, 180 ms are
    // left to wait.
    if (ok && rest > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rest));
    // The device buffer can swallow the end of a sound that is longer than the limit; such a sound
    // still counts as cut short.
    ok = ok && wav.DurationMs() <= timeoutMs;
    Close();
    return ok;
}

}  // namespace kal
