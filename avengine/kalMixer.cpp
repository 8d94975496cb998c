/*
 * Routes each line's volume to the installed device, or to one process-wide table under a lock
 * when there is none. The two are not synchronised: a value set on a device is not in the table,
 * and removing the device brings the table's earlier values back.
 */
#include "avengine/kalMixer.h"

#include <array>
#include <atomic>
#include <mutex>

namespace kal {
namespace {

constexpr int kLines = 4;
constexpr std::uint16_t kUnsetVolume = 0x8000;

// The values kept while no device is installed.
struct ProcessMixer {
    std::mutex lock;
    // One initialiser per line: with a larger kLines the entries not listed would start at 0.
    std::array<std::uint16_t, kLines> volumes{kUnsetVolume, kUnsetVolume, kUnsetVolume,
                                              kUnsetVolume};
};

ProcessMixer& Process() {
    static ProcessMixer mixer;
    return mixer;
}

// Read on the capture and playout threads (their level events carry the volumes).
std::atomic<TMixerDevice*> installed{nullptr};

bool KnownLine(int line) { return line >= 0 && line < kLines; }

}  // namespace

void InstallMixerDevice(TMixerDevice* device) { installed.store(device); }

TMixerDevice* InstalledMixerDevice() { return installed.load(); }

void SetMixerVolume(int line, std::uint16_t value) {
    if (!KnownLine(line)) return;
    // One load serves both the test and the call, so a concurrent install can't turn the pointer
    // null in between.
    if (TMixerDevice* device = installed.load()) {
        device->SetVolume(line, value);
        return;
    }
    ProcessMixer& p = Process();
    const std::lock_guard guard(p.lock);
    p.volumes[line] = value;
}

std::uint16_t GetMixerVolume(int line) {
    if (!KnownLine(line)) return 0;
    if (TMixerDevice* device = installed.load()) return device->GetVolume(line).value_or(0);
    ProcessMixer& p = Process();
    const std::lock_guard guard(p.lock);
    return p.volumes[line];
}

}  // namespace kal
