#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kal {

// Mixer lines of device 0.
enum class TMixerLine : int { Speakers = 0, Microphone = 1, WaveOut = 2, Synthesizer = 3 };

// The sound card's mixer as the programs reach it: "mixer device 0", the sound server's default
// sink and source. Lines: 0 the speakers, 1 the microphone, 2 the program's own playback, 3 the
// synthesizer. A fake in tests.
class TMixerDevice {
public:
    virtual ~TMixerDevice() = default;
    virtual bool SetVolume(int line, std::uint16_t value) = 0;     // false: no such line
    virtual std::optional<std::uint16_t> GetVolume(int line) = 0;  // nullopt: missing
    virtual std::vector<std::string> SourcePorts() = 0;            // of the default source
    virtual bool SetActiveSourcePort(const std::string& port) = 0;
    virtual void SetMicMonitor(bool on) = 0;  // microphone to speakers
};

}  // namespace kal
