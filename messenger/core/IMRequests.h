#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "messenger/core/CommandCodes.h"
#include "platform/base/ByteIO.h"

namespace kal {

struct TUserRecord;

// Every messaging command starts with this marker and its code; an answer carries the code of
// its request plus one.
inline constexpr std::uint32_t kIMMarker = 56;

// The common 26-byte request header, filled from the own user record:
// +0 marker, +4 code, +8 public IPv4, +12 public port, +14 login value, +18 user id, +22 session
// id.
struct TIMRequestHeader {
    static constexpr std::size_t kSize = 26;

    std::uint32_t Code = 0;
    std::uint32_t PublicAddress = 0;
    std::uint16_t PublicPort = 0;
    std::uint32_t LoginValue = 0;
    std::uint32_t UserID = 0;
    std::uint32_t SessionID = 0;

    static TIMRequestHeader From(const TUserRecord& own, std::uint32_t code);
    // Writes the 26 bytes at offset 0 of `w` (growing it as needed) and leaves the cursor at 26.
    void Write(ByteWriter& w) const;
};

using IMPacket = std::vector<std::uint8_t>;

// A zeroed record of `size` bytes that starts with the marker and `code`.
ByteWriter CommandRecord(std::uint32_t code, std::size_t size);
// A zeroed record of `size` bytes that starts with the common header of `own`.
ByteWriter HeaderRecord(const TUserRecord& own, std::uint32_t code, std::size_t size);

// The requests whose layouts depart from the common header; every byte not named is zero.
namespace imreq {
// Exactly the common header (10021, 10031, 10121, 10131, 10136, ...).
IMPacket HeaderOnly(const TUserRecord& own, std::uint32_t code);
// 19106, 18 bytes, plain on the token channel: +14 the address of the server addressed.
IMPacket Token(std::uint32_t serverAddress);
// 19011, 22 bytes: marker and code only.
IMPacket ServerTest();
// 10001, 111 bytes: +14 user id, +18 login value, +26 short string[32] password digest (hex),
// +59 login status, +60 short string[50] machine code.
IMPacket Login(std::uint32_t userId, std::uint32_t loginValue, std::string_view passwordMd5Hex,
               std::uint8_t loginStatus, std::string_view machineCode);
// 10006, 27 bytes: +18 user id, +22 session id, +26 own status.
IMPacket OwnStatus(const TUserRecord& own, std::uint8_t status);
// 10026, 26 bytes: the common header without the login value.
IMPacket FriendGroups(const TUserRecord& own);
// 11081, 26 bytes: +18 session id, +22 user id (the reverse of the common order).
IMPacket Crowds(const TUserRecord& own);
// 30011, 30013, 30015, 26 bytes: +22 user id only.
IMPacket RoomList(const TUserRecord& own, std::uint32_t code);
// 10061, 34 bytes: +8 public address, +12 public port, +22 session id, +30 the user asked for.
IMPacket UserDetails(const TUserRecord& own, std::uint32_t userId);
}  // namespace imreq

}  // namespace kal
