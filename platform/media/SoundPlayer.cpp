#include "platform/media/SoundPlayer.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace kal {
namespace {

// How long a file may take to load and start; once its length is known, the sound gets that
// and this margin again.
constexpr int kStartLimitMs = 10000;

}  // namespace

QString SoundFileFilter() {
    return QStringLiteral(
        "声音文件 (*.wav *.mp3 *.ogg *.oga *.wma *.aac *.m4a *.flac *.mid *.midi);;所有文件 (*)");
}

SoundPlayer::SoundPlayer(AudioOutput::Mode mode, AudioOutput::Wait wait)
    : mode_(mode), wait_(std::move(wait)) {}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::PlayFile(const QString& path) {
    lastError_.clear();
    if (!QFileInfo(path).isFile()) {
        lastError_ = "no such file: " + path;
        return false;
    }
    // WAV goes to the output as PCM, played out to its last sample (or counted by the null
    // sink); every other kind of file goes through the media player to the default device.
    const auto wav = WavFile::Load(path, &lastError_);
    if (!wav) {
        const bool device =
            mode_ == AudioOutput::Mode::Auto && !QMediaDevices::defaultAudioOutput().isNull();
        if (!device) return false;
        lastError_.clear();
        return PlayMedia(path);
    }
    if (!output_) output_ = std::make_unique<AudioOutput>(mode_, wait_);
    if (output_->PlayBlocking(*wav)) return true;
    lastError_ = "cannot play on " + output_->Backend();
    return false;
}

// The player lives in the calling thread and runs that thread's event loop until the sound
// has ended, failed or run out of time.
bool SoundPlayer::PlayMedia(const QString& path) {
    QEventLoop loop;
    QMediaPlayer player;
    QAudioOutput audio(QMediaDevices::defaultAudioOutput());
    player.setAudioOutput(&audio);
    QTimer limit;
    limit.setSingleShot(true);
    bool ended = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        lastError_ = "the sound did not end in time: " + path;
        loop.quit();
    });
    QObject::connect(&player, &QMediaPlayer::durationChanged, &loop, [&](qint64 ms) {
        if (ms > 0) limit.start(static_cast<int>(std::min<qint64>(ms, 3600000)) + kStartLimitMs);
    });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop,
                     [&](QMediaPlayer::MediaStatus status) {
                         // The end comes once the audio sink has played the last sample.
                         if (status == QMediaPlayer::EndOfMedia) {
                             ended = true;
                             loop.quit();
                         } else if (status == QMediaPlayer::InvalidMedia) {
                             lastError_ = "not a sound the decoders read: " + path;
                             loop.quit();
                         }
                     });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop,
                     [&](QMediaPlayer::Error, const QString& text) {
                         lastError_ = text.isEmpty() ? "cannot play " + path : text;
                         loop.quit();
                     });
    limit.start(kStartLimitMs);
    player.setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    player.play();
    if (!lastError_.isEmpty()) return false;
    loop.exec();
    player.stop();
    return ended;
}

}  // namespace kal
