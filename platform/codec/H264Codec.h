#pragma once

// The chat-room program's H.264 video. The calls keep the shape of the maker's encoder and
// decoder libraries (a handle, the caller's buffers with their capacities, 0 for success), so
// that the compressor and decompressor read as they are specified. Pictures are 24-bit BGR,
// rows bottom-up without padding, as capture delivers and display draws them.

#include <cstdint>

namespace kal {

using H264Handle = struct H264CodecState*;  // opaque; nullptr = none

// The largest picture either end takes; larger sizes are refused.
inline constexpr int kH264MaxWidth = 640;
inline constexpr int kH264MaxHeight = 480;
// The bit rate the encoder runs at: the maker's call passes none.
inline constexpr int kH264BitRate = 256000;

// mode 0, level 5 as the compressor passes them; nullptr for a size or rate it cannot take.
H264Handle CreateH264Encoder(int mode, int frameRate, int width, int height, int keyInterval,
                             int level);
// pixels: bottom-up BGR24 of the encoder's size; *outLength capacity in / bytes out; *keyFlag
// != 0 for a key frame. 0 = success.
int EncodeH264Data(H264Handle, const std::uint8_t* pixels, int pixelBytes, std::uint8_t* out,
                   int* outLength, std::uint8_t* keyFlag);
void DeleteH264Encoder(H264Handle);

H264Handle CreateH264Decoder(int width, int height);
// out: bottom-up BGR24 of the picture's own size; *outLength capacity in / bytes out.
// 0 = success (with a picture).
int DecodeH264Data(H264Handle, const std::uint8_t* data, int dataLength, std::uint8_t* out,
                   int* outLength, int flags);
// The size of the picture the last successful DecodeH264Data wrote: the bitstream decides it,
// whatever size the decoder was created with. false before the first picture.
bool H264DecodedSize(H264Handle, int* width, int* height);
void DeleteH264Decoder(H264Handle);

}  // namespace kal
