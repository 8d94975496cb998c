#include "chatroom/media/VideoCompress.h"

namespace kal::room {

TVideoCompress::TVideoCompress(const Clock& clock) : clock_(clock), out_(kOutputBytes) {}
TVideoCompress::~TVideoCompress() { Stop(); }
void TVideoCompress::SetVideoMode(std::uint8_t index) { sizeIndex_ = index; }
void TVideoCompress::Start() {}
void TVideoCompress::Stop() { started_ = false; }
int TVideoCompress::Compress(const std::uint8_t*, std::size_t, std::size_t&, const std::uint8_t*&) {
    return -1;
}

TVideoDecompress::TVideoDecompress() : out_(kOutputBytes) {}
TVideoDecompress::~TVideoDecompress() { Close(); }
void TVideoDecompress::Open() {}
void TVideoDecompress::OpenLocked() {}
void TVideoDecompress::Close() {}
void TVideoDecompress::CloseLocked() {}
bool TVideoDecompress::Active() const { return false; }
bool TVideoDecompress::Decode(const std::uint8_t*, std::size_t, std::size_t&,
                              const std::uint8_t*&) {
    return false;
}

}  // namespace kal::room
