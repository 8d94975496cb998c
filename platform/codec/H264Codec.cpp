#include "platform/codec/H264Codec.h"

namespace kal {

H264Handle CreateH264Encoder(int, int, int, int, int, int) { return nullptr; }
int EncodeH264Data(H264Handle, const std::uint8_t*, int, std::uint8_t*, int*, std::uint8_t*) {
    return -1;
}
void DeleteH264Encoder(H264Handle) {}
H264Handle CreateH264Decoder(int, int) { return nullptr; }
int DecodeH264Data(H264Handle, const std::uint8_t*, int, std::uint8_t*, int*, int) { return -1; }
void DeleteH264Decoder(H264Handle) {}

}  // namespace kal
