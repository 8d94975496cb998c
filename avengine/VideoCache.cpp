/*
 * Plays a received video stream in the sender's rhythm. Add sorts chunks by tick into a queue;
 * each Step takes at most one due chunk, feeds it to the combiner and, once a frame is whole,
 * checks its number and decodes it for the frame event. AddLocal bypasses queue and delay but
 * shares the frame count and the decoder. lock_ guards the queue, time base and frame count,
 * showLock_ the decoding and the event; where both are held, showLock_ is taken first. Until Start
 * has run, Add refuses chunks and Step does nothing.
 */
#include "avengine/VideoCache.h"

#include <algorithm>
#include <cstdlib>

namespace kal {

TVideoCache::TVideoCache(const Clock& clock) : clock_(clock) {}

TVideoCache::~TVideoCache() { Stop(); }

void TVideoCache::Start() {
    if (decoder_) {
        decoder_->Open();
    } else {
        decompress_.Open();
    }
    combiner_.Reset();
    std::lock_guard lock(lock_);
    haveBase_ = false;
    // -1 makes NoteFrame accept whatever number comes first, so joining a stream midway is not
    // counted as a loss.
    expectFrame_ = -1;
    waitKey_ = true;
    active_ = true;
}

// Under the lock, so that a chunk the receive thread is adding lands before the queue is
// emptied or is refused after it.
void TVideoCache::Stop() {
    {
        std::lock_guard lock(lock_);
        active_ = false;
        entries_.clear();
    }
    // Waits for a picture still being decoded or shown, as the decoder is closed next. lock_ is
    // released before this because Show takes lock_ while holding showLock_; nesting them the
    // other way round could deadlock.
    std::lock_guard show(showLock_);
    if (decoder_) decoder_->Close();
    decompress_.Close();
}

bool TVideoCache::Decode(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                         const std::uint8_t*& outFrame) {
    if (decoder_) return decoder_->Decode(frame, size, outLen, outFrame);
    return decompress_.Decode(frame, size, outLen, outFrame);
}

int TVideoCache::Add(const std::uint8_t* chunk, std::size_t size) {
    if (!active_ || !chunk || size < TVideoPackHeader::kSize) return -1;
    const TVideoPackHeader header = TVideoPackHeader::Read(chunk);
    // The size test above keeps this subtraction from wrapping. The chunk must match its announced
    // length exactly, neither cut short nor padded.
    if (size - TVideoPackHeader::kSize != header.ChunkLen) return -1;

    std::lock_guard lock(lock_);
    if (!active_) return -1;
    // The first chunk pairs the sender's tick with the local clock. Only differences from this
    // pair are used later, so the two clocks need not agree.
    if (!haveBase_) {
        haveBase_ = true;
        baseTick_ = header.Tick;
        baseLocal_ = clock_.Now();
    }
    // The search ends behind every entry with an equal or lower tick, so a duplicate can only be
    // the entry just before. With 100, 140, 180 queued, 140 is refused and 150 goes in at position
    // 2.
    const auto at =
        std::upper_bound(entries_.begin(), entries_.end(), header.Tick,
                         [](std::uint32_t tick, const Entry& e) { return tick < e.tick; });
    if (at != entries_.begin() && std::prev(at)->tick == header.Tick) return -1;
    const auto placed =
        entries_.insert(at, Entry{{chunk, chunk + size}, header.IsKey(), header.Tick});
    return static_cast<int>(placed - entries_.begin());
}

TVideoCache::Release TVideoCache::TakeDue(std::uint32_t now, Entry& entry) {
    std::lock_guard lock(lock_);
    if (entries_.empty())
        return TickDiff(now, lastShown_) > static_cast<std::int32_t>(kSilenceMs) ? Release::Silence
                                                                                 : Release::Nothing;
    const Entry& first = entries_.front();
    // Time left until the chunk is due. With base tick 5000 taken at local 90000 and a delay of
    // 2000, a chunk of tick 5100 still has 100 + 2000 - 1000 = 1100 ms to wait at local 91000.
    const std::int64_t wait = static_cast<std::int64_t>(TickDiff(first.tick, baseTick_)) +
                              maxCacheTick_.load() - TickDiff(now, baseLocal_);
    // Tested before the ordinary wait, so a chunk dated far ahead restarts the stream instead of
    // blocking the queue. The playout delay has to stay below kResetMs, or a fresh chunk would
    // already count as too far off.
    if (std::llabs(wait) > kResetMs) return Release::Reset;
    if (wait > 0) return Release::Nothing;
    entry = std::move(entries_.front());
    entries_.pop_front();
    return Release::Chunk;
}

void TVideoCache::Step() {
    if (!active_ || !onFrame_) return;
    const std::uint32_t now = clock_.Now();
    Entry entry;
    switch (TakeDue(now, entry)) {
        case Release::Nothing:
            return;
        case Release::Silence:
            // The panel repaints its last picture; repeated on every tick of a silence.
            RaiseNothing();
            return;
        case Release::Reset:
            // The restart drops the queue, takes a new time base from the next chunk and waits for
            // a key frame again.
            Stop();
            Start();
            return;
        case Release::Chunk:
            break;
    }
    std::size_t frameLen = 0;
    const std::uint8_t* frame = nullptr;
    if (!combiner_.Combine(entry.chunk.data(), entry.chunk.size(), frameLen, frame)) return;
    const std::uint32_t number = video_header::Get32(frame + video_header::kFrameNo);
    if (!NoteFrame(number, entry.key)) {
        RaiseNothing();
        // A frame held back counts as activity too, so the silence time runs from the last
        // completed frame, not from the last picture.
        lastShown_ = now;
        return;
    }
    Show(frame, frameLen, now);
}

// The loss check and key wait of one completed frame; true when it may be decoded.
bool TVideoCache::NoteFrame(std::uint32_t number, bool key) {
    std::lock_guard lock(lock_);
    if (expectFrame_ < 0) {
        expectFrame_ = number;
    } else {
        // After frame 7 the count expects 8. If 10 comes instead, the count moves to 10 and the
        // key wait begins; 11 is then in order but still held back unless it is a key frame.
        ++expectFrame_;
        if (expectFrame_ != number) {
            // Above: frames went missing. Below: the sender started again from 0 (a new
            // size); its deltas cannot be decoded over what came before either way.
            waitKey_ = true;
            expectFrame_ = number;
        }
    }
    // Runs after the loss check, so a key frame that itself follows a gap ends the wait at once
    // and is shown.
    if (waitKey_ && key) waitKey_ = false;
    return !waitKey_;
}

// Every picture event goes out under the show lock, so the handler never runs on the main
// and the capture thread at once.
void TVideoCache::RaiseNothing() {
    std::lock_guard show(showLock_);
    onFrame_(nullptr, 0);
}

void TVideoCache::Show(const std::uint8_t* frame, std::size_t size, std::uint32_t now) {
    std::lock_guard show(showLock_);
    std::size_t pictureLen = 0;
    const std::uint8_t* picture = nullptr;
    if (Decode(frame, size, pictureLen, picture)) {
        // The handler runs under showLock_, which is not recursive, so it must not call Stop on
        // this cache.
        onFrame_(picture, pictureLen);
    } else {
        onFrame_(nullptr, 0);
        // Later deltas would build on a picture the decoder never produced, so they wait for a key
        // frame.
        std::lock_guard lock(lock_);
        waitKey_ = true;
    }
    lastShown_ = now;
}

// Unlike NoteFrame this has no case for the first frame: -1 counts up to 0, the number the own
// stream is expected to begin with.
bool TVideoCache::NoteLocalFrame(std::uint32_t number, bool key) {
    std::lock_guard lock(lock_);
    ++expectFrame_;
    if (expectFrame_ != number) {
        expectFrame_ = number;
        waitKey_ = true;
    }
    if (waitKey_ && key) waitKey_ = false;
    return !waitKey_;
}

// The frame must be whole, as no combiner runs here. A frame held back or not decoded raises no
// event, and the result is 0 in every case.
int TVideoCache::AddLocal(const std::uint8_t* frame, std::size_t size) {
    if (!onFrame_ || !frame || size < TVideoPackHeader::kSize) return 0;
    const TVideoPackHeader header = TVideoPackHeader::Read(frame);
    if (!NoteLocalFrame(header.FrameNo, header.IsKey())) return 0;
    std::lock_guard show(showLock_);
    std::size_t pictureLen = 0;
    const std::uint8_t* picture = nullptr;
    if (Decode(frame, size, pictureLen, picture)) onFrame_(picture, pictureLen);
    return 0;
}

std::size_t TVideoCache::Queued() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

bool TVideoCache::WaitingForKey() const {
    std::lock_guard lock(lock_);
    return waitKey_;
}

std::int64_t TVideoCache::ExpectFrame() const {
    std::lock_guard lock(lock_);
    return expectFrame_;
}

}  // namespace kal
