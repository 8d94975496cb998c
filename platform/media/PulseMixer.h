#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/MixerDevice.h"

namespace kal {

// Mixer device 0 on the sound server (PulseAudio, or PipeWire through its pulse server):
//   line 0, the speakers: the default sink's volume;
//   line 1, the microphone: the default source's volume;
//   line 2, the wave output: the volume of this program's own playback streams, those playing
//     now and those that start later;
//   line 3, the synthesizer: the server has nothing like it, so it is missing.
// Values 0..65535 are the server's volume scale one to one (its 100 % is 65536), the same for
// every channel; a volume above 65535 reads as 65535.
// The source ports are the default source's, those with nothing plugged in left out. The
// microphone monitor is a pair of streams of the program's own (the default source recorded,
// played on the default sink), so it ends with the program.
//
// The connection is made on first use and made again after the server went away, at most once
// every few seconds; without a server every line is missing and nothing happens. It never
// starts a server. Every call may come from any thread and waits for the server's answer.
class PulseMixer : public TMixerDevice, public TDeviceMixer {
public:
    PulseMixer();
    ~PulseMixer() override;
    PulseMixer(const PulseMixer&) = delete;
    PulseMixer& operator=(const PulseMixer&) = delete;

    bool SetVolume(int line, std::uint16_t value) override;
    std::optional<std::uint16_t> GetVolume(int line) override;
    std::vector<std::string> SourcePorts() override;
    bool SetActiveSourcePort(const std::string& port) override;
    void SetMicMonitor(bool on) override;

    // True while the server answers (connecting when needed).
    bool Connected();
    // True while the monitor's two streams run.
    bool MicMonitorRunning();

    // --- Chosen devices: any sink or source by its server name, and change notices ---
    // A port cannot be switched off on the server (a source always records from one port):
    // switching off the active port is refused, switching off another one changes nothing.
    std::optional<std::uint16_t> GetDeviceVolume(TMixerDeviceKind kind,
                                                 const std::string& device) override;
    bool SetDeviceVolume(TMixerDeviceKind kind, const std::string& device,
                         std::uint16_t value) override;
    std::vector<TSourcePort> PortsOfSource(const std::string& source) override;
    bool SetSourcePortEnabled(const std::string& source, const std::string& port, bool on) override;
    void SetOnDeviceChange(OnDeviceChange onChange) override;
    // --- end of chosen devices ---

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kal
