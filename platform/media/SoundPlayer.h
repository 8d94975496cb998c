#pragma once

#include <QString>
#include <memory>

#include "platform/media/AudioOutput.h"

namespace kal {

// Plays sound files one at a time, each to its end, on the calling thread (the notice sound
// thread). The output is made on the first sound, in the thread that plays it.
class SoundPlayer {
public:
    explicit SoundPlayer(AudioOutput::Mode mode = AudioOutput::Mode::Auto,
                         AudioOutput::Wait wait = {});
    ~SoundPlayer();

    // Loads the WAV file at path (any characters, blanks included) and plays it to its end.
    // False, with the reason in LastError(), when it cannot be read or played.
    bool PlayFile(const QString& path);
    QString LastError() const { return lastError_; }

    // The output in use; nullptr before the first sound.
    const AudioOutput* Output() const { return output_.get(); }

private:
    AudioOutput::Mode mode_;
    AudioOutput::Wait wait_;
    std::unique_ptr<AudioOutput> output_;
    QString lastError_;
};

}  // namespace kal
