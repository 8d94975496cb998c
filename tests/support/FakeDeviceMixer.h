#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/codec/MixerDevice.h"

namespace kal::test {

// The sound server's sinks and sources as a table: volumes by (kind, device), each source's
// ports, ports whose switching the "driver" refuses, and change notices raised when the test
// says so. Every set lands in Calls() ("sink spk 1234", "source mic 500", "port mic Line 1").
class FakeDeviceMixer : public TDeviceMixer {
public:
    std::optional<std::uint16_t> GetDeviceVolume(TMixerDeviceKind kind,
                                                 const std::string& device) override {
        std::lock_guard guard(lock);
        const auto it = volumes.find({kind, device});
        if (it == volumes.end()) return std::nullopt;
        return it->second;
    }
    bool SetDeviceVolume(TMixerDeviceKind kind, const std::string& device,
                         std::uint16_t value) override {
        std::lock_guard guard(lock);
        const auto it = volumes.find({kind, device});
        if (it == volumes.end()) return false;
        it->second = value;
        calls.push_back(std::string(kind == TMixerDeviceKind::Sink ? "sink " : "source ") + device +
                        " " + std::to_string(value));
        return true;
    }
    std::vector<TSourcePort> PortsOfSource(const std::string& source) override {
        std::lock_guard guard(lock);
        const auto it = ports.find(source);
        return it == ports.end() ? std::vector<TSourcePort>{} : it->second;
    }
    bool SetSourcePortEnabled(const std::string& source, const std::string& port,
                              bool on) override {
        std::lock_guard guard(lock);
        calls.push_back("port " + source + " " + port + (on ? " on" : " off"));
        if (refused.count(port)) return false;
        for (TSourcePort& p : ports[source])
            if (p.Name == port) p.Active = on;
        return true;
    }
    void SetOnDeviceChange(OnDeviceChange onChange) override {
        std::lock_guard guard(lock);
        listener = std::move(onChange);
    }

    // What the server does when someone else changes a volume.
    void ChangeElsewhere(TMixerDeviceKind kind, const std::string& device, std::uint16_t value) {
        OnDeviceChange notify;
        {
            std::lock_guard guard(lock);
            volumes[{kind, device}] = value;
            notify = listener;
        }
        if (notify) notify(kind);
    }
    bool Listening() {
        std::lock_guard guard(lock);
        return static_cast<bool>(listener);
    }

    std::mutex lock;
    std::map<std::pair<TMixerDeviceKind, std::string>, std::uint16_t> volumes;
    std::map<std::string, std::vector<TSourcePort>> ports;
    std::set<std::string> refused;  // ports the driver will not switch
    std::vector<std::string> calls;
    OnDeviceChange listener;
};

}  // namespace kal::test
