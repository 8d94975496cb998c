#pragma once

#include <QString>
#include <memory>

#include "platform/media/AudioOutput.h"

namespace kal {

// The kinds of files a sound notice can be, as an open dialog's filter.
QString SoundFileFilter();

// Plays sound files one at a time, each to its end, on the calling thread (the notice sound
// thread). WAV files go to the output as PCM (the null sink counts them where there is no
// output device, see AudioOutput); any other media file that the system's decoders read (MP3,
// OGG, WMA...) plays on the default output device through a media player made in the playing
// thread.
class SoundPlayer {
public:
    explicit SoundPlayer(AudioOutput::Mode mode = AudioOutput::Mode::Auto,
                         AudioOutput::Wait wait = {});
    ~SoundPlayer();

    // Plays the file at path (any characters, blanks included) to its end. False, with the
    // reason in LastError(), when it cannot be read or played.
    bool PlayFile(const QString& path);
    QString LastError() const { return lastError_; }

    // The output in use; nullptr before the first sound.
    const AudioOutput* Output() const { return output_.get(); }

private:
    bool PlayMedia(const QString& path);

    AudioOutput::Mode mode_;
    AudioOutput::Wait wait_;
    std::unique_ptr<AudioOutput> output_;
    QString lastError_;
};

}  // namespace kal
