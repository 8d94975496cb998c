#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "avengine/VideoCompress.h"
#include "avengine/VideoPackage.h"
#include "platform/base/Tick.h"

namespace kal {

// A decoder of compressed frames behind the 37-byte header, in the engine's TVideoDecompress
// shape; the chat-room program plugs its own codec into the jitter buffer through it.
class TVideoFrameDecoder {
public:
    virtual ~TVideoFrameDecoder() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // True with the picture frame (37-byte header + bottom-up BGR24), valid until the next call.
    virtual bool Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                        const std::uint8_t*& outFrame) = 0;
};

// The jitter buffer of one received video stream: takes chunks as they arrive (receive
// thread), releases them in the sender's rhythm shifted by a playout delay (Step, every 3 ms
// on the main thread), reassembles and decodes frames, and after a loss shows nothing new until
// the next key frame. It also decodes the user's own frames at once for a local preview.
class TVideoCache {
public:
    // Data: a picture frame (37-byte header + 24-bit rows, bottom row first), or null when
    // there is nothing new to show.
    using OnFrameHandler = std::function<void(const std::uint8_t* data, std::size_t size)>;

    static constexpr std::uint32_t kStepMs = 3;
    static constexpr std::uint32_t kSilenceMs = 500;
    static constexpr std::int32_t kResetMs = 10000;

    explicit TVideoCache(const Clock& clock = SystemClock::Instance());
    TVideoCache(const TVideoCache&) = delete;
    TVideoCache& operator=(const TVideoCache&) = delete;
    ~TVideoCache();

    void Start();
    void Stop();
    bool Active() const { return active_; }
    // Whether the owner's 3 ms timer should call Step.
    bool TimerEnabled() const { return active_; }

    // Receive thread: queues a copy of the chunk in tick order. Its position, or -1 when not
    // active, malformed or a chunk of that tick is already queued.
    int Add(const std::uint8_t* chunk, std::size_t size);
    // Capture thread: decodes one whole compressed frame of the own stream at once.
    int AddLocal(const std::uint8_t* frame, std::size_t size);

    void SetMaxCacheTick(std::uint32_t value) { maxCacheTick_ = value; }
    std::uint32_t MaxCacheTick() const { return maxCacheTick_; }
    // Set before the stream starts.
    void SetOnFrame(OnFrameHandler handler) { onFrame_ = std::move(handler); }

    // The chat-room program's codec in place of the engine's: set before Start, not owned,
    // outliving the cache; null goes back to the engine's decoder.
    void SetDecoder(TVideoFrameDecoder* decoder) { decoder_ = decoder; }

    // The playout timer: at most one chunk a call.
    void Step();

    // For tests and the panel's statistics.
    std::size_t Queued() const;
    bool WaitingForKey() const;
    std::int64_t ExpectFrame() const;

private:
    struct Entry {
        std::vector<std::uint8_t> chunk;
        bool key = false;
        std::uint32_t tick = 0;
    };
    enum class Release { Nothing, Silence, Reset, Chunk };

    Release TakeDue(std::uint32_t now, Entry& entry);
    bool NoteFrame(std::uint32_t number, bool key);
    bool NoteLocalFrame(std::uint32_t number, bool key);
    void RaiseNothing();
    void Show(const std::uint8_t* frame, std::size_t size, std::uint32_t now);

    const Clock& clock_;
    OnFrameHandler onFrame_;
    std::atomic<bool> active_{false};
    std::atomic<std::uint32_t> maxCacheTick_{2000};

    // Shared between the receive thread, the playout and the local preview.
    mutable std::mutex lock_;
    std::deque<Entry> entries_;
    bool haveBase_ = false;
    std::uint32_t baseTick_ = 0;
    std::uint32_t baseLocal_ = 0;
    std::int64_t expectFrame_ = -1;
    bool waitKey_ = true;

    // Playout only.
    std::uint32_t lastShown_ = 0;
    TVideoCombinPackage combiner_;

    // Decoding and raising the picture: the output buffer lives until the handler returns.
    std::mutex showLock_;
    TVideoDecompress decompress_;

    // The plugged decoder, or the engine's.
    bool Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                const std::uint8_t*& outFrame);
    TVideoFrameDecoder* decoder_ = nullptr;
};

}  // namespace kal
