/*
 * Records written PCM and imitates the time it takes to play. Write appends the bytes and queues
 * an end time; Step, run by the pacer, retires the buffers whose end has passed and raises
 * OnBufferDone. One lock guards the state they share, and the recording and counters carry on
 * across Close and a later Open.
 */
#include "platform/codec/RecordingSink.h"

#include "platform/codec/AudioFormats.h"

namespace kal {

RecordingSink::RecordingSink(const Clock& clock) : pacer_(clock) {}

RecordingSink::~RecordingSink() { Close(); }

bool RecordingSink::Open(const AudioFormat& format) {
    if (!IsPlainPcm(format) || pacer_.Running()) return false;
    {
        std::lock_guard guard(lock_);
        format_ = format;
        open_ = true;
        playing_.clear();
        playedUntil_ = pacer_.Time().Now();
    }
    return pacer_.Start([this](std::uint32_t now) { Step(now); });
}

void RecordingSink::Write(const std::uint8_t* pcm, std::size_t bytes) {
    std::lock_guard guard(lock_);
    if (!open_ || bytes == 0) return;
    recorded_.insert(recorded_.end(), pcm, pcm + bytes);
    const std::uint32_t ms = PcmMs(format_, bytes);
    // A buffer written after the device ran dry starts now; otherwise it queues behind the
    // last one.
    const std::uint32_t now = pacer_.Time().Now();
    // With playedUntil_ at 1000, a 100 ms buffer written at 1300 ends at 1400; another written at
    // 1350 ends at 1500.
    if (TickDiff(now, playedUntil_) > 0) playedUntil_ = now;
    playedUntil_ += ms;
    playing_.push_back({playedUntil_});
    ++written_;
}

void RecordingSink::Close() {
    // Stopped before the lock is taken: Step needs the same lock to finish, so waiting for it
    // while holding the lock could deadlock.
    pacer_.Stop();
    std::lock_guard guard(lock_);
    open_ = false;
    playing_.clear();
}

void RecordingSink::Step(std::uint32_t now) {
    int finished = 0;
    {
        std::lock_guard guard(lock_);
        // End times never decrease along the queue, so checking the front is enough; one late Step
        // may retire several buffers.
        while (!playing_.empty() && TickDiff(now, playing_.front().end) >= 0) {
            playing_.pop_front();
            ++done_;
            ++finished;
        }
    }
    // Outside the lock: the handler may write the next buffer.
    for (; finished > 0; --finished)
        if (OnBufferDone) OnBufferDone();
}

std::vector<std::uint8_t> RecordingSink::Recorded() const {
    std::lock_guard guard(lock_);
    return recorded_;
}

int RecordingSink::BuffersWritten() const {
    std::lock_guard guard(lock_);
    return written_;
}

int RecordingSink::BuffersDone() const {
    std::lock_guard guard(lock_);
    return done_;
}

bool RecordingSink::IsOpen() const {
    std::lock_guard guard(lock_);
    return open_;
}

}  // namespace kal
