/*
 * Reads two lists of port names from an ini file and, for a recording choice, makes the first
 * listed port that the mixer device also has the active one. The free SetRecordSource stores a
 * valid choice before it passes it to the installed form, so GetRecordSource reports it even when
 * no form is installed or no port fits. A choice made earlier is not replayed when a form is
 * installed later.
 */
#include "avengine/AudioSet.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "avengine/kalMixer.h"
#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal {
namespace {

// More names than any sound card has ports; a Count beyond it is a damaged file, and reading
// it whole would stall the program's start.
constexpr int kMaxNames = 256;

std::vector<std::string> ReadNames(const IniFile& ini, std::string_view section,
                                   std::string_view keyPrefix) {
    // Keys count from 1, so a Count of 2 with prefix inMic_ reads inMic_1 and inMic_2. A negative
    // or absent Count gives an empty list, and an absent key adds an empty name, which
    // FirstPresent skips.
    const int count = std::clamp(ini.ReadInteger(section, "Count", 0), 0, kMaxNames);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        names.push_back(ini.ReadString(section, std::string(keyPrefix) + std::to_string(i), ""));
    return names;
}

// The first name of the list that the source has as a port; the list's order decides.
const std::string* FirstPresent(const std::vector<std::string>& names,
                                const std::vector<std::string>& ports) {
    // The result points into the caller's list, so it is valid only while that list lives
    // unchanged.
    for (const std::string& name : names)
        if (!name.empty() && std::find(ports.begin(), ports.end(), name) != ports.end())
            return &name;
    return nullptr;
}

std::atomic<TfrmAudio*> installedForm{nullptr};
std::atomic<int> recordSource{static_cast<int>(TRecordSource::Voice)};

bool KnownSource(int index) {
    return index >= static_cast<int>(TRecordSource::Music) &&
           index <= static_cast<int>(TRecordSource::Karaoke);
}

}  // namespace

TfrmAudio::TfrmAudio(const std::filesystem::path& audioConfigIni) {
    const IniFile ini(audioConfigIni);
    micNames_ = ReadNames(ini, "InMic", "inMic_");
    mixNames_ = ReadNames(ini, "InMixer", "InWave_");
}

void TfrmAudio::SetRecordSource(int index) {
    if (!KnownSource(index)) return;
    TMixerDevice* mixer = InstalledMixerDevice();
    if (!mixer) return;
    const bool voice = index == static_cast<int>(TRecordSource::Voice);
    // Only voice uses the microphone list; music and karaoke share the other one and differ in
    // monitoring alone.
    const std::string* port = FirstPresent(voice ? micNames_ : mixNames_, mixer->SourcePorts());
    if (!port || !mixer->SetActiveSourcePort(*port)) return;
    // Reached only after the port was accepted, so a choice that fails leaves the monitoring as it
    // was.
    mixer->SetMicMonitor(index == static_cast<int>(TRecordSource::Karaoke));
}

std::filesystem::path AudioConfigPath() { return Folders::ProgramDir() / "audioconfig.ini"; }

void InstallAudioSet(TfrmAudio* form) { installedForm.store(form); }

TfrmAudio* InstalledAudioSet() { return installedForm.load(); }

void SetRecordSource(int index) {
    if (!KnownSource(index)) return;
    recordSource.store(index);
    if (TfrmAudio* form = installedForm.load()) form->SetRecordSource(index);
}

int GetRecordSource() { return recordSource.load(); }

}  // namespace kal
