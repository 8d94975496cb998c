#include "avengine/kalMixer.h"

#include <array>
#include <mutex>

namespace kal {
namespace {

constexpr int kLines = 4;
constexpr std::uint16_t kUnsetVolume = 0x8000;

struct MixerState {
    std::mutex lock;
    std::array<std::uint16_t, kLines> volumes{kUnsetVolume, kUnsetVolume, kUnsetVolume,
                                              kUnsetVolume};
    int recordSource = static_cast<int>(TRecordSource::Voice);
};

MixerState& State() {
    static MixerState state;
    return state;
}

}  // namespace

void SetMixerVolume(int line, std::uint16_t value) {
    if (line < 0 || line >= kLines) return;
    MixerState& s = State();
    const std::lock_guard guard(s.lock);
    s.volumes[line] = value;
}

std::uint16_t GetMixerVolume(int line) {
    if (line < 0 || line >= kLines) return 0;
    MixerState& s = State();
    const std::lock_guard guard(s.lock);
    return s.volumes[line];
}

void SetRecordSource(int index) {
    if (index < 0 || index > static_cast<int>(TRecordSource::Karaoke)) return;
    MixerState& s = State();
    const std::lock_guard guard(s.lock);
    s.recordSource = index;
}

int GetRecordSource() {
    MixerState& s = State();
    const std::lock_guard guard(s.lock);
    return s.recordSource;
}

}  // namespace kal
