#pragma once

#include <cstdint>

// The sound card's mixer as the conversations use it. Until a real mixer drives the device,
// the values given are kept for the whole process and read back as given.
namespace kal {

// Mixer lines of device 0.
enum class TMixerLine : int { Speakers = 0, Microphone = 1, WaveOut = 2, Synthesizer = 3 };

// What the sound card records: 0 music ("放歌"), 1 voice ("语音"), 2 karaoke ("卡拉OK").
enum class TRecordSource : int { Music = 0, Voice = 1, Karaoke = 2 };

// Volume 0 to 65535 of one line (0 to 3); other lines are ignored.
void SetMixerVolume(int line, std::uint16_t value);
// The line's volume; a line never set reads half volume, an unknown line 0.
std::uint16_t GetMixerVolume(int line);

// Index 0 to 2; other indexes are ignored.
void SetRecordSource(int index);
int GetRecordSource();

}  // namespace kal
