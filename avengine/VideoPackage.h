#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "avengine/VideoPackHeader.h"

namespace kal {

// Cuts a compressed frame into chunks of at most 1000 data bytes, each behind a copy of the
// frame header whose chunk-length field says how many data bytes follow.
class TVideoSplitPackage {
public:
    static constexpr std::size_t kChunkData = 1000;
    static constexpr std::size_t kMaxChunk = TVideoPackHeader::kSize + kChunkData;

    // Builds chunk `index` of the frame (header + data, frameLen bytes). False when that chunk
    // does not exist; otherwise `chunk` points to it (valid until the next call) and `more`
    // says whether another follows. A frame whose data fill whole chunks ends with a chunk of
    // no data, so the receiver always sees a short last chunk.
    bool Split(const std::uint8_t* frame, std::size_t frameLen, bool& more, std::size_t& chunkLen,
               const std::uint8_t*& chunk, std::size_t index);

private:
    std::array<std::uint8_t, kMaxChunk> out_{};
};

// Glues the chunks of one frame together again. Chunks come in tick order (the jitter buffer
// sees to that); a chunk of another frame number starts over, dropping an unfinished frame.
class TVideoCombinPackage {
public:
    // Header and data of the largest frame the receiver takes.
    static constexpr std::size_t kFrameBuffer = 100000;

    // True when this chunk completes its frame; `frame` then points to it (the first chunk's
    // header followed by the frame's data) and `frameLen` is 37 + its data length. A chunk
    // that would carry its frame past the buffer drops the frame; chunks whose length field
    // disagrees with their size are ignored; once a frame is complete, further chunks of the
    // same number are ignored, so each frame comes out once.
    bool Combine(const std::uint8_t* chunk, std::size_t chunkLen, std::size_t& frameLen,
                 const std::uint8_t*& frame);

    // Forgets the frame being collected (a new stream).
    void Reset();

private:
    void Drop();

    std::optional<std::uint32_t> frameNo_;  // the frame being collected
    bool complete_ = false;
    std::size_t collected_ = 0;
    std::array<std::uint8_t, kFrameBuffer> buffer_{};
};

}  // namespace kal
