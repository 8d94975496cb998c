#pragma once

#include <cstdint>
#include <functional>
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

// --- Chosen devices (the setup wizard and the audio input line menu) ---
// The sound server's sinks and sources addressed by their own names (QAudioDevice::id() of the
// shared enumeration), not only the defaults, and told when a volume changes on the server.
enum class TMixerDeviceKind : int { Sink = 0, Source = 1 };

struct TSourcePort {
    std::string Name;
    std::string Description;
    bool Active = false;
};

class TDeviceMixer {
public:
    virtual ~TDeviceMixer() = default;
    // 0..65535, the same for every channel; nullopt: no such device (or no server).
    virtual std::optional<std::uint16_t> GetDeviceVolume(TMixerDeviceKind kind,
                                                         const std::string& device) = 0;
    virtual bool SetDeviceVolume(TMixerDeviceKind kind, const std::string& device,
                                 std::uint16_t value) = 0;
    // The source's input ports in the server's order, the active one marked.
    virtual std::vector<TSourcePort> PortsOfSource(const std::string& source) = 0;
    // Switches a port on (makes it the active one) or off; false when the server refused.
    virtual bool SetSourcePortEnabled(const std::string& source, const std::string& port,
                                      bool on) = 0;
    // Raised on the sound server's thread when a sink's or source's volume or port may have
    // changed; it must not call back into the mixer there (post to your own thread instead).
    using OnDeviceChange = std::function<void(TMixerDeviceKind kind)>;
    virtual void SetOnDeviceChange(OnDeviceChange onChange) = 0;
};
// --- end of chosen devices ---

}  // namespace kal
