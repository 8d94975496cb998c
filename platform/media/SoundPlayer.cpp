#include "platform/media/SoundPlayer.h"

#include <utility>

namespace kal {

QString SoundFileFilter() { return QStringLiteral("声音文件 (*.wav);;所有文件 (*)"); }

SoundPlayer::SoundPlayer(AudioOutput::Mode mode, AudioOutput::Wait wait)
    : mode_(mode), wait_(std::move(wait)) {}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::PlayFile(const QString& path) {
    lastError_.clear();
    const auto wav = WavFile::Load(path, &lastError_);
    if (!wav) return false;
    if (!output_) output_ = std::make_unique<AudioOutput>(mode_, wait_);
    if (output_->PlayBlocking(*wav)) return true;
    lastError_ = "cannot play on " + output_->Backend();
    return false;
}

}  // namespace kal
