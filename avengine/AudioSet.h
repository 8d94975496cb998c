#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kal {

// The hidden audio settings form of the messaging client as a plain object: the program creates
// one at start from audioconfig.ini and keeps it for the whole run. It chooses what the sound
// card records for a conversation through the installed mixer device (avengine/kalMixer.h).
//
// audioconfig.ini names ports of the default source: [InMic] Count and inMic_1..inMic_Count
// carry the microphone, [InMixer] Count and InWave_1..InWave_Count what the computer plays.
// A source records from one port at a time, so choosing a list makes its first port that the
// source has the active one.
class TfrmAudio {
public:
    explicit TfrmAudio(const std::filesystem::path& audioConfigIni);

    // 0 music ("放歌"): the first [InMixer] port, no monitoring; 1 voice ("语音"): the first
    // [InMic] port, no monitoring; 2 karaoke ("卡拉OK"): the first [InMixer] port, and the
    // microphone heard through the speakers. Other indexes, no mixer device, no source, or no
    // port of the list on the source: nothing.
    void SetRecordSource(int index);

    const std::vector<std::string>& MicNames() const { return micNames_; }
    const std::vector<std::string>& MixNames() const { return mixNames_; }

private:
    std::vector<std::string> micNames_;
    std::vector<std::string> mixNames_;
};

// The chat room's name for the same settings, without a form: the same file keys and mixer
// lines. Its recording source also leaves the other list's ports off, which a source that
// records from one port at a time does by itself.
using TAudioSet = TfrmAudio;

// The program's audioconfig.ini: in the program folder, installed with it.
std::filesystem::path AudioConfigPath();

// The form the free SetRecordSource reaches; nullptr: it does nothing. The caller keeps the
// form alive until it installs another one (or nullptr).
void InstallAudioSet(TfrmAudio* form);
TfrmAudio* InstalledAudioSet();
// Chooses what the sound card records (0..2, TRecordSource; other indexes are ignored): the
// choice is kept for GetRecordSource and goes to the installed form's SetRecordSource.
void SetRecordSource(int index);
// The last choice (the menus check its item); voice until one was made.
int GetRecordSource();

}  // namespace kal
