#pragma once

#include <cstdint>

#include "platform/codec/MixerDevice.h"

// The sound card's mixer as the conversations use it: "mixer device 0", which the program
// installs at start (the sound server's default sink and source). Without an installed device
// the values given are kept for the whole process and read back as given, so that the engine
// and its tests run on machines without a sound server.
namespace kal {

// What the sound card records: 0 music ("放歌"), 1 voice ("语音"), 2 karaoke ("卡拉OK").
// Chosen through SetRecordSource and read back by GetRecordSource (avengine/AudioSet.h).
enum class TRecordSource : int { Music = 0, Voice = 1, Karaoke = 2 };

// The device the free functions reach; nullptr: the process values of today. The caller keeps
// the device alive until it installs another one (or nullptr).
void InstallMixerDevice(TMixerDevice* device);
// The installed device, or nullptr.
TMixerDevice* InstalledMixerDevice();

// Volume 0 to 65535 of one line (0 to 3); other lines, and lines the device lacks, are ignored.
void SetMixerVolume(int line, std::uint16_t value);
// The line's volume; a line the device lacks, or an unknown line, reads 0. Without a device a
// line never set reads half volume.
std::uint16_t GetMixerVolume(int line);

}  // namespace kal
