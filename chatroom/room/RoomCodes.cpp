#include "chatroom/room/RoomCodes.h"

#include <algorithm>
#include <array>

namespace kal::room {
namespace {

// Minimum sizes: the bytes each layout holds up to its last fixed field (a short string counts
// its full capacity); lists and texts that follow are clamped to what arrived.
constexpr std::array<RoomCodeInfo, 73> kCodes{{
    {8000, 20, "public microphone list"},  // +16 n, 21-byte entries from +20
    {8001, 221, "system announcement"},    // +217 n, text from +221
    {8002, 20, "big-gift list"},           // +16 n, 216-byte records from +20
    {8003, 8, "loudspeaker message"},      // read by the loudspeaker panel
    {8004, 94, "big gift in any room"},
    {8005, 17, "room restart notice"},  // +16 short string reason
    {8006, 28, "dice thrown"},
    {8007, 23, "mute notice"},
    {8009, 21, "video switched"},
    {8011, 20, "microphone queue list"},  // +16 n, 8-byte entries from +20
    {8013, 1061, "room information changed"},
    {8014, 930, "manager added or removed"},
    {8016, 12, "member left"},
    {8028, 86, "temporary manager removed"},
    {8032, 24, "private microphone closed by a manager"},
    {8033, 44, "microphone state changed"},
    {8034, 82, "microphone time added"},
    {8035, 40, "microphone order adjusted"},  // +36 n, 8-byte entries from +40
    {8041, 901, "member entered"},
    {8098, 47, "member closed his video"},
    {8888, 55, "room notice published"},  // +51 n, text from +55
    {9005, 21, "member put out of the room"},
    {9013, 61, "chat message"},  // +57 n, text from +61
    {9014, 24, "member left a microphone"},
    {9015, 19, "microphone slot opened or closed"},
    {9018, 897, "temporary manager added"},
    {9019, 897, "manager added"},
    {9083, 140, "gift given"},
    {9084, 33, "fun word"},
    {9099, 950, "manager list"},
    {10022, 26, "keep-alive answer"},
    {10140, 24, "own coin balance"},
    {11107, 43, "own microphone granted"},
    {19002, 24, "user profile"},  // +20 the profile record, clamped to the bytes
    {19004, 25, "kick answer and forced leave"},
    {19010, 32, "address of a member"},
    {19013, 92, "paid private view ended"},
    {19014, 61, "private message to the own user"},
    {19015, 24, "chat refused"},
    {19020, 20, "room bookmarked"},
    {19112, 25, "mute answer"},
    {20021, 63, "gift answer"},
    {20023, 24, "fun word answer"},
    {20031, 28, "exchange answer"},
    {20090, 59, "one-to-one video request failed"},
    {20091, 33, "one-to-one video request"},
    {20092, 25, "answer to the own one-to-one video request"},
    {20097, 31, "one-to-one video granted"},
    {20111, 30, "join answer"},  // +26 n, 216-byte records from +34
    {20121, 24, "member list"},  // +20 n, 881-byte records from +24
    {20122, 41, "microphone data of one member"},
    {20221, 30, "own coin balance credited"},
    {21098, 61, "viewer left"},
    {21099, 30, "viewing forbidden"},
    {21100, 55, "viewer joined"},
    {21101, 28, "paid private microphone condition"},
    {21106, 43, "paid private microphone gift answer"},
    {30002, 20, "microphone request answer"},
    {30012, 20, "take-off-microphone answer"},
    {30032, 20, "put-on-microphone answer"},
    {30034, 31, "add microphone time answer"},
    {30036, 27, "microphone order refused"},
    {80002, 1065, "room settings"},
    {80005, 24, "black user list"},     // +20 n, 35-byte entries from +24
    {80008, 24, "black address list"},  // +20 n, 16-byte entries from +24
    {80011, 24, "manager list"},        // +20 n, 35-byte entries from +24
    {80013, 33, "black user answer"},   // +32 short string nickname
    {80022, 20, "seal room answer"},
    {80026, 24, "temporary manager list"},  // as 80005
    {80040, 77, "add or remove manager answer"},
    {81014, 30, "recording request"},
    {81015, 26, "recording answer"},
    {81020, 24, "loudspeaker charge"},
}};

constexpr bool Ascending() {
    for (std::size_t i = 1; i < kCodes.size(); ++i) {
        if (kCodes[i - 1].Code >= kCodes[i].Code) return false;
    }
    return true;
}
static_assert(Ascending(), "the code table is searched by halves");

}  // namespace

std::span<const RoomCodeInfo> RoomCodes() { return kCodes; }

const RoomCodeInfo* FindRoomCode(std::uint32_t code) {
    const auto it =
        std::lower_bound(kCodes.begin(), kCodes.end(), code,
                         [](const RoomCodeInfo& info, std::uint32_t c) { return info.Code < c; });
    return it != kCodes.end() && it->Code == code ? &*it : nullptr;
}

}  // namespace kal::room
