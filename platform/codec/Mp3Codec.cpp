#include "platform/codec/Mp3Codec.h"

namespace kal {

Mp3Handle CreateMp3Encoder(int, int, int, int*, int*, int*) { return nullptr; }
int EncodeMp3Data(Mp3Handle, const std::uint8_t*, int, std::uint8_t*, int*) { return -1; }
void DeleteMp3Encoder(Mp3Handle) {}
Mp3Handle CreateMp3Decoder() { return nullptr; }
int DecodeMp3Data(Mp3Handle, const std::uint8_t*, int, std::uint8_t*, int, int*, int*) { return -1; }
void DeleteMp3Decoder(Mp3Handle) {}

}  // namespace kal
