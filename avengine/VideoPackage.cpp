/*
 * Cuts a frame into chunks small enough to send one by one, and joins such chunks into the frame
 * again. The splitter keeps no position: the caller counts the index up from 0 while more is set.
 * The combiner does keep state, and recognises the chunks of one frame by the frame number in
 * their headers.
 */
#include "avengine/VideoPackage.h"

#include <cstring>

namespace kal {

using video_header::Get32;
using video_header::Put32;

bool TVideoSplitPackage::Split(const std::uint8_t* frame, std::size_t frameLen, bool& more,
                               std::size_t& chunkLen, const std::uint8_t*& chunk,
                               std::size_t index) {
    more = false;
    if (!frame || frameLen < TVideoPackHeader::kSize) return false;
    const std::size_t data = frameLen - TVideoPackHeader::kSize;
    // With 2000 data bytes indexes 0 and 1 carry 1000 each, index 2 carries none and index 3 is
    // refused.
    if (index > data / kChunkData) return false;
    const std::size_t from = index * kChunkData;
    std::size_t carried = data - from;
    // A full chunk always announces another, even when it uses up the data.
    if (from + kChunkData <= data) {
        carried = kChunkData;
        more = true;
    }
    out_.fill(0);
    std::memcpy(out_.data(), frame, TVideoPackHeader::kSize);
    Put32(out_.data() + video_header::kChunkLen, static_cast<std::uint32_t>(carried));
    if (carried)
        std::memcpy(out_.data() + TVideoPackHeader::kSize, frame + TVideoPackHeader::kSize + from,
                    carried);
    chunk = out_.data();
    chunkLen = TVideoPackHeader::kSize + carried;
    return true;
}

bool TVideoCombinPackage::Combine(const std::uint8_t* chunk, std::size_t chunkLen,
                                  std::size_t& frameLen, const std::uint8_t*& frame) {
    if (!chunk || chunkLen < TVideoPackHeader::kSize) return false;
    const std::size_t carried = chunkLen - TVideoPackHeader::kSize;
    if (Get32(chunk + video_header::kChunkLen) != carried) return false;
    const std::uint32_t number = Get32(chunk + video_header::kFrameNo);
    // This also swallows the empty last chunk of a frame such as 2000 bytes, which was complete
    // after its second chunk.
    if (frameNo_ == number && complete_) return false;

    if (frameNo_ != number) {
        frameNo_ = number;
        complete_ = false;
        collected_ = 0;
        if (chunkLen > buffer_.size()) {
            Drop();
            return false;
        }
        // The first chunk is copied with its header, whose frame length later decides when the
        // frame is complete.
        std::memcpy(buffer_.data(), chunk, chunkLen);
    } else {
        const std::size_t at = TVideoPackHeader::kSize + collected_;
        // collected_ never exceeds the buffer less the header, so the subtraction cannot wrap.
        if (carried > buffer_.size() - at) {
            Drop();
            return false;
        }
        std::memcpy(buffer_.data() + at, chunk + TVideoPackHeader::kSize, carried);
    }
    collected_ += carried;
    if (collected_ != Get32(buffer_.data() + video_header::kFrameLen)) return false;
    complete_ = true;
    frame = buffer_.data();
    frameLen = TVideoPackHeader::kSize + collected_;
    return true;
}

// An empty frameNo_ equals no number, so the next chunk starts a frame even if its number is the
// same as before.
void TVideoCombinPackage::Reset() {
    frameNo_.reset();
    complete_ = false;
    collected_ = 0;
}

// The rest of an oversized frame is ignored like a frame that is already out; the next
// frame number starts over.
void TVideoCombinPackage::Drop() {
    // frameNo_ stays set, which is what lets Combine recognise the remaining chunks and ignore
    // them.
    complete_ = true;
    collected_ = 0;
}

}  // namespace kal
