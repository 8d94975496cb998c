#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/codec/MediaStreams.h"
#include "platform/media/WavFile.h"

class QAudioFormat;
class QAudioSink;
class QIODevice;
class QThread;

namespace kal {

// Plays PCM on the default output device through Qt Multimedia, as a stream (the AudioSink that
// the media engine writes its decoded audio to) or a whole sound at a time (the notice sounds).
// The device is driven from a thread of the output's own; OnBufferDone is raised there as the
// device takes each written buffer. Where the machine has no output device (servers, CI) it
// plays into a null sink instead: the bytes are counted, a stream's buffers are done at once,
// and a whole sound takes as long as it would have, so callers keep their timing.
class AudioOutput : public AudioSink {
public:
    enum class Mode { Auto, NullSink };
    // How the null sink lets a sound's time pass; sleeping unless a test records it instead.
    using Wait = std::function<void(std::chrono::milliseconds)>;

    // Auto: the default output device as found now, else the null sink.
    explicit AudioOutput(Mode mode = Mode::Auto, Wait wait = {});
    // --- A chosen device (the setup wizard's speakers) ---
    // That device, never the null sink: Open fails when it is gone.
    explicit AudioOutput(const QAudioDevice& device);
    // --- end of a chosen device ---
    ~AudioOutput() override;

    // The stream: false when the format is not plain PCM, the device refuses it or a stream
    // or sound is already playing. Write queues a buffer (any thread); Close drops what has not
    // reached the device yet.
    bool Open(const AudioFormat& format) override;
    void Write(const std::uint8_t* pcm, std::size_t bytes) override;
    void Close() override;

    // A whole sound: returns when it has played out (true), or on a device error or when
    // timeoutMs has passed (false). A negative time-out means the sound's length plus a margin.
    bool PlayBlocking(const WavFile& wav, int timeoutMs = -1);

    bool IsNullSink() const { return nullSink_; }
    // "null sink", or "Qt Multimedia: <device description>".
    QString Backend() const;

    // What the null sink took: bytes, sounds and the time spent playing them.
    qint64 NullSinkBytes() const { return nullBytes_; }
    int NullSinkSounds() const { return nullSounds_; }
    qint64 NullSinkPlayedMs() const { return nullPlayedMs_; }

private:
    bool PlayOnDevice(const WavFile& wav, int timeoutMs);
    bool PlayOnNullSink(const WavFile& wav, int timeoutMs);
    bool OpenDevice(const QAudioFormat& format);
    void CloseDevice();
    void FeedOnThread();
    // Until every queued byte reached the device; false when `limit` passed first.
    bool WaitWritten(std::chrono::milliseconds limit);

    Wait wait_;
    std::optional<QAudioDevice> chosen_;  // a chosen device; else the default one
    bool nullSink_ = true;
    std::atomic<bool> open_ = false;
    QString deviceDescription_;
    std::atomic<qint64> nullBytes_ = 0;
    std::atomic<int> nullSounds_ = 0;
    std::atomic<qint64> nullPlayedMs_ = 0;

    // The device side: its thread, and the sink and its feed living there.
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;
    QAudioSink* sink_ = nullptr;
    QIODevice* io_ = nullptr;
    std::mutex lock_;  // the queue below, between writers and the device thread
    std::condition_variable written_;
    std::deque<QByteArray> queue_;
    qsizetype frontTaken_ = 0;  // bytes of queue_.front() already with the device
    bool failed_ = false;
};

}  // namespace kal
