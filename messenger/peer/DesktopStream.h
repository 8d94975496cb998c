#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Tick.h"

// The desktop frame stream between a sharer and a viewer: the 56-byte frame header, the
// sharer's saved frame with its resend handler, and the viewer's reassembly with its
// re-requests, decoding and rate caption. Pure logic on an injected clock and injected send
// functions, free of Qt and X, so that it runs under the fuzzer too.
namespace kal::desktop {

inline constexpr std::size_t kChunkSize = 1024;
inline constexpr std::uint32_t kMaxChunks = 1024;
inline constexpr std::uint32_t kMaxFrameBytes = kChunkSize * kMaxChunks;
inline constexpr std::uint32_t kMaxSide = 8192;
inline constexpr std::uint32_t kResendSpacingMs = 100;

// Frame header (56 bytes, little-endian), carried by every 0xB7 and 0xB8 datagram:
//   +0  u32 0 in frames (resend requests carry +0 and +4 swapped)
//   +4  u32 sharer's user id
//   +8  u32 chunk count            +12 u32 chunk index, 1-based
//   +16 u32 chunk length (0 in the end marker and in resend requests)
//   +20 u32 total length of the encoded frame (0 in a request for a missing chunk)
//   +24 u32 width   +28 u32 height   +32 u32 frame number (0 for a thread's first)
//   +36 16-byte address text, +52 u32 port: the relay target, written by the channel
struct FrameHeader {
    static constexpr std::size_t kSize = 56;
    static constexpr std::size_t kFirstId = 0, kSecondId = 4, kCount = 8, kIndex = 12, kLength = 16,
                                 kTotal = 20, kWidth = 24, kHeight = 28, kFrame = 32,
                                 kRelayTarget = 36;
    std::uint32_t firstId = 0;
    std::uint32_t secondId = 0;
    std::uint32_t count = 0;
    std::uint32_t index = 0;
    std::uint32_t length = 0;
    std::uint32_t total = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame = 0;

    std::array<std::uint8_t, kSize> Pack() const;
    static FrameHeader Parse(const std::uint8_t* header);
    // The same header as a request to the other side: the two id fields swapped.
    FrameHeader Swapped() const;
};

// Sends one 0xB7 (header and payload of the header's chunk length) or one 0xB8 (header only).
using SendData = std::function<bool(const std::uint8_t* header, const std::uint8_t* payload)>;
using SendHeader = std::function<bool(const std::uint8_t* header)>;

// The sharer's copy of the last encoded frame, from which resend requests are answered. The
// capture thread stores a frame and the channel's receive thread answers from it; the lock
// makes a resend see one whole frame, never the bytes of one and the number of another.
class TSavedFrame {
public:
    void Save(const std::uint8_t* data, std::size_t length, std::uint32_t number);
    std::optional<std::uint32_t> Number() const;
    std::size_t Length() const;

    // Answers a resend request (+32 must be the saved frame's number, +0 the sharer's id):
    // the chunk it names, or only the rest when it names the last one; nothing for an index
    // at or beyond the end.
    void HandleResendRequest(const std::uint8_t* header, std::uint32_t ownId,
                             const SendData& send) const;

private:
    mutable std::mutex lock_;
    std::vector<std::uint8_t> bytes_;
    std::optional<std::uint32_t> number_;
};

// "…FPS，…K/S": chunks and bytes per second over `elapsedMs`.
std::string CaptionText(std::int64_t chunks, std::int64_t bytes, std::int64_t elapsedMs);

// True when an MPEG-4 frame holds an intra VOP, so that decoding can start from it.
bool IsKeyFrame(const std::uint8_t* data, std::size_t length);

// The viewer's reassembly. A frame counts from its first chunk on: until one arrives the
// viewer is at "no frame" and drops chunks. A first chunk takes over from the current frame
// when its number is at most kMaxFramesAhead ahead, or when the current frame has stalled (so
// that one forged number cannot hold the stream). Missing chunks are asked for again when a later
// chunk shows them missing, at most once per 100 ms per chunk, and the end marker always asks
// for the last chunk (the earlier ones by the same 100 ms rule). A complete
// frame is handed on once (a P-frame decoded twice corrupts the picture), and only from the
// first key frame on.
class TFrameAssembler {
public:
    struct Frame {
        const std::uint8_t* data;
        std::size_t length;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t number;
    };
    // sharerId: the only sender id that a chunk may carry at +4.
    TFrameAssembler(std::uint32_t sharerId, const Clock& clock, SendHeader requestResend);

    // A chunk or end marker as the channel handed it (payload of the header's chunk length).
    void HandleFrameChunk(const std::uint8_t* header, const std::uint8_t* payload);

    // A complete frame, once per frame number.
    std::function<void(const Frame&)> OnFrame;
    // The rate caption, at most once a second.
    std::function<void(const std::string&)> OnCaption;

    std::optional<std::uint32_t> CurrentFrame() const { return current_; }

    // How far ahead of the current frame a first chunk may start the next one, and how long the
    // current frame may go without a chunk before any first chunk starts over.
    static constexpr std::uint32_t kMaxFramesAhead = 64;
    static constexpr std::uint32_t kStallMs = 2000;

private:
    bool Acceptable(const FrameHeader& h) const;
    bool StartsFrame(std::uint32_t frame, std::uint32_t now) const;
    void StartFrame(const FrameHeader& h);
    void AskForGaps(const FrameHeader& h, std::uint32_t now);
    void Request(const FrameHeader& h, std::uint32_t index, std::uint32_t total);
    void Store(const FrameHeader& h, const std::uint8_t* payload, std::uint32_t now);
    void Complete(const FrameHeader& h);
    void CountStatistics(std::uint32_t length, std::uint32_t now);

    const std::uint32_t sharerId_;
    const Clock& clock_;
    SendHeader requestResend_;
    std::optional<std::uint32_t> current_;
    std::uint32_t lastTaken_ = 0;  // when a chunk of the current frame last came
    std::uint32_t count_ = 0;
    std::uint32_t total_ = 0;
    std::uint32_t stored_ = 0;
    bool handedOn_ = false;
    bool sawKeyFrame_ = false;
    std::vector<std::uint8_t> buffer_;
    std::array<bool, kMaxChunks + 1> marks_{};
    std::array<std::uint32_t, kMaxChunks + 1> ticks_{};  // kept across frames
    std::int64_t statBytes_ = 0;
    std::int64_t statChunks_ = 0;
    std::uint32_t statTick_ = 0;
};

}  // namespace kal::desktop
