#pragma once

// The chat-room program's MP3 voice: 16-bit stereo PCM at 22050 Hz, 48 kbit/s constant rate.
// The calls keep the shape of the maker's encoder and decoder libraries (a handle, the caller's
// buffers with their capacities, 0 for success), so that the capture and playback code reads
// as it is specified.

#include <cstdint>

namespace kal {

using Mp3Handle = struct Mp3CodecState*;  // opaque; nullptr = none

// The PCM that one packet carries: 576 stereo samples of 16 bits.
inline constexpr int kMp3BlockBytes = 2304;

// kbps 48, sampleRate 22050, mode 0 (stereo); the three outputs are filled but not used.
// Nullptr for settings this build does not offer.
Mp3Handle CreateMp3Encoder(int kbps, int sampleRate, int mode, int* o1, int* o2, int* o3);
// pcm: 16-bit stereo; *outLength: capacity on entry, bytes written on return (0 while the
// encoder fills its start-up delay). 0 = success.
int EncodeMp3Data(Mp3Handle, const std::uint8_t* pcm, int pcmLength, std::uint8_t* out,
                  int* outLength);
void DeleteMp3Encoder(Mp3Handle);

Mp3Handle CreateMp3Decoder();
// *outLength: PCM bytes written (at most `capacity`); `extra` written, unused. 0 = success.
int DecodeMp3Data(Mp3Handle, const std::uint8_t* data, int dataLength, std::uint8_t* out,
                  int capacity, int* extra, int* outLength);
void DeleteMp3Decoder(Mp3Handle);

}  // namespace kal
