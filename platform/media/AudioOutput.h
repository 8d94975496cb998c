#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>

#include "platform/media/WavFile.h"

namespace kal {

// Plays PCM sounds on the default output device through Qt Multimedia. Where the machine has
// no output device (servers, CI) it plays into a null sink instead: the bytes are counted and
// the call takes as long as the sound would have, so callers keep their timing. Use one object
// per thread; the calling thread's event loop is run while a sound plays.
class AudioOutput {
public:
    enum class Mode { Auto, NullSink };
    // How the null sink lets a sound's time pass; sleeping unless a test records it instead.
    using Wait = std::function<void(std::chrono::milliseconds)>;

    // Auto: the default output device as found now, else the null sink.
    explicit AudioOutput(Mode mode = Mode::Auto, Wait wait = {});

    // Returns when the sound has played out (true), or on a device error or when timeoutMs
    // has passed (false). A negative time-out means the sound's length plus a margin.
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

    Wait wait_;
    bool nullSink_ = true;
    QString deviceDescription_;
    std::atomic<qint64> nullBytes_ = 0;
    std::atomic<int> nullSounds_ = 0;
    std::atomic<qint64> nullPlayedMs_ = 0;
};

}  // namespace kal
