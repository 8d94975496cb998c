#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avengine/BufferUDP.h"

namespace kal::test {

// Media numbers around the wrap, each row fed in order to one channel of a fresh receiver.
// Numbers run 0..kLastSeq; a number past it is no sender's and is dropped unseen.
struct SeqWrapCase {
    const char* what;
    std::vector<std::uint32_t> seqs;
    std::size_t delivered;
    std::size_t missing;  // 0 marks an empty entry, so a missing 0 is never recorded
    std::uint32_t last;
};

inline constexpr std::uint32_t kFar = 0xFFFFF000;  // beyond the window of a fresh channel

inline const std::vector<SeqWrapCase>& SeqWrapCases() {
    constexpr std::uint32_t kLast = TBufferUDP::kLastSeq;
    static const std::vector<SeqWrapCase> cases = {
        {"0xFFFFFFFF on a fresh channel", {0xFFFFFFFF}, 0, 0, 0},
        {"numbers past the wrap after 1000", {1000, kLast + 1, 0xFFFFFFFF}, 1, 0, 1000},
        {"through the wrap one by one", {kFar, kLast - 1, kLast, 0, 1}, 5, 0, 1},
        {"0 and the last number on a fresh channel", {0, kLast}, 2, 0, 0},
        {"a gap across the wrap", {kFar, kLast - 2, 1}, 3, 2, 1},
        {"a late number across the wrap fills its gap", {kFar, kLast - 1, 2, kLast}, 4, 1, 2},
        // 299 numbers missing, less 0 and less the eight (kLast - 9 .. kLast - 2) whose
        // entries (number mod 1000) the numbers 281..288 after the wrap take over.
        {"the whole window across the wrap", {kFar, kLast - 10, 289}, 3, 290, 289},
        {"the window plus one across the wrap", {kFar, kLast - 10, 290}, 3, 0, 290},
        {"the window plus one", {1000, 1301}, 2, 0, 1301},
        {"the window plus one behind", {1000, 699}, 2, 0, 699},
    };
    return cases;
}

// The number after `seq`, as a sender counts.
inline std::uint32_t NextSeq(std::uint32_t seq) {
    return seq == TBufferUDP::kLastSeq ? 0 : seq + 1;
}

}  // namespace kal::test
