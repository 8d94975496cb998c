#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/ByteIO.h"

namespace kal {

// One user of a search answer (10037), 79 bytes, packed one after another. The search window
// lists these, shows their details and decides by the friend-request mode how to add them.
struct TFindUserRecord {
    static constexpr std::size_t kSize = 79;

    static constexpr std::size_t kOffUserID = 0;
    static constexpr std::size_t kOffNickName = 4;
    static constexpr std::size_t kOffHeadID = 35;
    static constexpr std::size_t kOffSex = 37;
    static constexpr std::size_t kOffAge = 39;
    static constexpr std::size_t kOffUserScore = 41;
    static constexpr std::size_t kOffRegion = 45;
    static constexpr std::size_t kOffFriendRequestMode = 76;
    static constexpr std::size_t kOffFlag = 78;

    static constexpr std::size_t kNameCapacity = 30;    // GBK bytes
    static constexpr std::size_t kRegionCapacity = 30;  // GBK bytes

    std::uint32_t UserID = 0;
    std::string NickName;  // UTF-8
    std::uint16_t HeadID = 0;
    std::uint16_t Sex = 0;  // 0 male, 1 female
    std::uint16_t Age = 0;
    std::uint32_t UserScore = 0;
    std::string Region;                   // UTF-8
    std::uint16_t FriendRequestMode = 0;  // 0 anyone, 1 approval needed, 2 nobody
    std::uint8_t Flag = 0;                // the server's; kept as it came

    // Reads 79 bytes at the reader's cursor (throws ByteRangeError when fewer remain).
    static TFindUserRecord Read(ByteReader& r);
    // Writes 79 bytes at the writer's cursor.
    void Write(ByteWriter& w) const;

    bool operator==(const TFindUserRecord&) const = default;
};

}  // namespace kal
