#pragma once

#include <string>

#include "platform/codec/PacedAudioSource.h"
#include "platform/codec/WavData.h"

namespace kal {

// A microphone stand-in that plays a WAV file over and over, paced by the clock like every
// PacedAudioSource. The file must already hold PCM in the asked format: a test source that
// resampled would hide what the engine does with its input.
class WavFileSource final : public PacedAudioSource {
public:
    // Test clips are seconds long; anything larger is not one.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

    explicit WavFileSource(std::string path, const Clock& clock = SystemClock::Instance());
    ~WavFileSource() override;

    // Why the last Start failed, empty after a successful one.
    const std::string& LastError() const { return lastError_; }

private:
    bool Prepare(const AudioFormat& format) override;
    void Fill(std::uint8_t* pcm, std::size_t bytes) override;

    const std::string path_;
    std::string lastError_;
    WavData wav_;
    std::size_t position_ = 0;
};

}  // namespace kal
