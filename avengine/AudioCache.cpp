#include "avengine/AudioCache.h"

#include <algorithm>
#include <cstdlib>

#include "avengine/AudioPackHeader.h"

namespace kal {

TAudioCache::TAudioCache(const Clock& clock) : clock_(clock) {}

void TAudioCache::Start() {
    std::lock_guard guard(lock_);
    hasBase_ = false;
    active_ = true;
}

void TAudioCache::Stop() {
    std::lock_guard guard(lock_);
    active_ = false;
    ClearLocked();
}

void TAudioCache::ClearLocked() {
    entries_.clear();
    entries_.shrink_to_fit();
}

std::size_t TAudioCache::Count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

int TAudioCache::Add(const std::uint8_t* packet, std::size_t size) {
    const auto header = TAudioPackHeader::Parse({packet, size});
    if (!header) return -1;
    const auto tick = static_cast<std::int32_t>(header->Tick);

    std::lock_guard guard(lock_);
    // Tested under the lock, so that a Stop on the owner's thread leaves nothing behind.
    if (!active_) return -1;
    if (!hasBase_) {
        hasBase_ = true;
        baseTick_ = tick;
        baseLocal_ = clock_.Now();
    }
    // Ticks compare as signed values; the first greater one is the place.
    auto place = entries_.begin();
    for (; place != entries_.end(); ++place) {
        if (place->tick == tick) return -1;  // a repeated datagram
        if (place->tick > tick) break;
    }
    const auto index = static_cast<int>(place - entries_.begin());
    entries_.insert(place, Entry{tick, std::vector<std::uint8_t>(packet, packet + size)});
    return index;
}

void TAudioCache::Step() {
    if (!active_ || !onData_) return;
    std::vector<std::uint8_t> due;
    {
        std::lock_guard guard(lock_);
        if (!active_ || entries_.empty()) return;
        const std::uint32_t now = clock_.Now();
        // Signed 32-bit arithmetic across the tick wrap, done on unsigned values.
        const std::int32_t wait = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(entries_.front().tick) -
            static_cast<std::uint32_t>(baseTick_) +
            static_cast<std::uint32_t>(maxCacheTick_.load()) - (now - baseLocal_));
        if (std::abs(static_cast<std::int64_t>(wait)) > kResyncLimit) {
            // The time base is lost: the next packet sets a new one.
            ClearLocked();
            hasBase_ = false;
            return;
        }
        if (wait > 0) return;
        due = std::move(entries_.front().packet);
        entries_.erase(entries_.begin());
    }
    onData_(due.data(), due.size());
}

}  // namespace kal
