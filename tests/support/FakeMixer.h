#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "avengine/kalMixer.h"

namespace kal::test {

// A mixer device that records what it was asked: lines 0 to 2 exist and keep their values
// (line 3, the synthesizer, is missing as on the sound server), the default source has the
// ports the test gives it, and the microphone monitor is a flag. Every call lands in Calls()
// as one line of text ("volume 1 1234", "port Mic", "monitor 1"), so that a test can compare
// the whole sequence; reads are not recorded.
class FakeMixer : public TMixerDevice {
public:
    FakeMixer() = default;
    explicit FakeMixer(std::vector<std::string> sourcePorts) : ports(std::move(sourcePorts)) {}

    bool SetVolume(int line, std::uint16_t value) override {
        if (!HasLine(line)) return false;
        volumes[line] = value;
        calls.push_back("volume " + std::to_string(line) + " " + std::to_string(value));
        return true;
    }
    std::optional<std::uint16_t> GetVolume(int line) override {
        if (!HasLine(line)) return std::nullopt;
        const auto it = volumes.find(line);
        return it == volumes.end() ? std::uint16_t{65535} : it->second;
    }
    std::vector<std::string> SourcePorts() override { return ports; }
    bool SetActiveSourcePort(const std::string& port) override {
        bool known = false;
        for (const std::string& p : ports) known = known || p == port;
        if (!known) return false;
        activePort = port;
        calls.push_back("port " + port);
        return true;
    }
    void SetMicMonitor(bool on) override {
        monitor = on;
        calls.push_back(std::string("monitor ") + (on ? "1" : "0"));
    }

    const std::vector<std::string>& Calls() const { return calls; }
    static bool HasLine(int line) { return line >= 0 && line <= 2; }

    std::vector<std::string> ports;  // the default source's; empty: no source
    std::map<int, std::uint16_t> volumes;
    std::string activePort;
    std::optional<bool> monitor;  // never set: nullopt
    std::vector<std::string> calls;
};

// Installs a device for one scope and puts back the one before it.
class ScopedMixerDevice {
public:
    explicit ScopedMixerDevice(TMixerDevice& device) : before_(InstalledMixerDevice()) {
        InstallMixerDevice(&device);
    }
    ~ScopedMixerDevice() { InstallMixerDevice(before_); }
    ScopedMixerDevice(const ScopedMixerDevice&) = delete;
    ScopedMixerDevice& operator=(const ScopedMixerDevice&) = delete;

private:
    TMixerDevice* before_;
};

}  // namespace kal::test
