#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "messenger/core/ChatMsgRecord.h"

namespace kal {

// Where a history page starts: the `Count` messages that follow the row `Edge` (After), or
// that precede it (Before), in stored order. Edges are row keys (HistoryPage's FirstKey and
// LastKey); First and Last read from either end of the conversation.
struct HistoryPageRequest {
    enum Direction { After, Before };

    Direction From = After;
    std::int64_t Edge = std::numeric_limits<std::int64_t>::min();
    std::size_t Count = 0;

    static HistoryPageRequest First(std::size_t count) {
        return {After, std::numeric_limits<std::int64_t>::min(), count};
    }
    static HistoryPageRequest Last(std::size_t count) {
        return {Before, std::numeric_limits<std::int64_t>::max(), count};
    }
};

// A history page in stored order with the keys of its first and last rows (0 when empty).
struct HistoryPage {
    ChatMsgList Lines;
    std::int64_t FirstKey = 0;
    std::int64_t LastKey = 0;
};

}  // namespace kal
