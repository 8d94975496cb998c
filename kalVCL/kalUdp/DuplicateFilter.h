#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kal {

// Remembers the last `capacity` fragments (sender address, port, sequence number) in arrival
// order. Fixed-size keys in a ring, indexed by a chained hash whose links are ring positions:
// nothing is built or allocated per fragment.
class DuplicateFilter {
public:
    explicit DuplicateFilter(std::size_t capacity)
        : ring_(capacity), heads_(BucketCountFor(capacity), kNone) {}

    // True when the key is held already; otherwise it is added, evicting the oldest key when
    // the filter is full.
    bool Seen(std::uint32_t ip, std::uint16_t port, std::uint32_t sequence) {
        const Key key{ip, sequence, port};
        std::int32_t& head = heads_[BucketOf(key)];
        for (std::int32_t i = head; i != kNone; i = ring_[i].next)
            if (ring_[i].key == key) return true;
        std::size_t slot;
        if (count_ == ring_.size()) {
            slot = oldest_;
            Unlink(static_cast<std::int32_t>(slot));
            oldest_ = (oldest_ + 1) % ring_.size();
        } else {
            slot = (oldest_ + count_) % ring_.size();
            ++count_;
        }
        ring_[slot] = {key, head};
        head = static_cast<std::int32_t>(slot);
        return false;
    }

    void Clear() {
        std::fill(heads_.begin(), heads_.end(), kNone);
        oldest_ = count_ = 0;
    }

    std::size_t Count() const { return count_; }

private:
    static constexpr std::int32_t kNone = -1;
    struct Key {
        std::uint32_t ip;
        std::uint32_t sequence;
        std::uint16_t port;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        std::int32_t next;
    };

    static std::size_t BucketCountFor(std::size_t capacity) {
        std::size_t n = 1;
        while (n < 2 * capacity) n <<= 1;
        return n;
    }
    std::size_t BucketOf(const Key& k) const {
        std::uint64_t h = (std::uint64_t{k.ip} << 32 | k.sequence) ^ (std::uint64_t{k.port} << 16);
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & (heads_.size() - 1);
    }
    void Unlink(std::int32_t slot) {
        std::int32_t* link = &heads_[BucketOf(ring_[slot].key)];
        while (*link != slot) link = &ring_[*link].next;
        *link = ring_[slot].next;
    }

    std::vector<Slot> ring_;
    std::vector<std::int32_t> heads_;
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;
};

}  // namespace kal
