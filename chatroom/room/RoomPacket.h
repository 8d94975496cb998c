#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chatroom/hall/RegisterInfo.h"  // kRoomMagic
#include "platform/base/ByteIO.h"

namespace kal::room {

// One deciphered room packet. Handlers may write into it (nicknames cleaned in place, ids
// swapped), always inside its bytes.
using RoomPacket = std::vector<std::uint8_t>;

// Room packet header TRoomPacketHeader, 26 bytes; every command that the room window sends
// starts with it (some leave the session fields zero or put other fields there):
//   0 u32 magic 824156 | 4 u32 code | 8 u32 own user id | 12 u32 room id
//   16 u32 own per-login value | 20 u32 session value | 24 u16 session word
struct TRoomPacketHeader {
    static constexpr std::size_t kSize = 26;
    static constexpr std::size_t kMagic = 0, kCode = 4, kUserID = 8, kRoomID = 12, kLoginValue = 16,
                                 kSessionValue = 20, kSessionWord = 24;

    std::uint32_t Code = 0;
    std::uint32_t UserID = 0;
    std::uint32_t RoomID = 0;
    std::uint32_t LoginValue = 0;
    std::uint32_t SessionValue = 0;
    std::uint16_t SessionWord = 0;
};

// A zero-filled packet of a fixed size; writes outside it throw ByteRangeError (a fault of the
// caller's layout, never of the network).
class RoomPacketWriter {
public:
    // The header's fields at 0 to 25 (the packet must hold them).
    RoomPacketWriter(std::size_t size, const TRoomPacketHeader& header);
    // Only magic and code: for packets whose other fields differ from the header.
    RoomPacketWriter(std::size_t size, std::uint32_t code);

    RoomPacketWriter& U8(std::size_t at, std::uint8_t v);
    RoomPacketWriter& U16(std::size_t at, std::uint16_t v);
    RoomPacketWriter& I16(std::size_t at, std::int16_t v) {
        return U16(at, static_cast<std::uint16_t>(v));
    }
    RoomPacketWriter& U32(std::size_t at, std::uint32_t v);
    RoomPacketWriter& I32(std::size_t at, std::int32_t v) {
        return U32(at, static_cast<std::uint32_t>(v));
    }
    // A UTF-8 text as a GBK short string of `capacity` bytes (1 + capacity bytes written).
    RoomPacketWriter& ShortString(std::size_t at, std::string_view utf8, std::size_t capacity);
    RoomPacketWriter& ShortStringGbk(std::size_t at, std::string_view gbk, std::size_t capacity);
    RoomPacketWriter& Bytes(std::size_t at, std::span<const std::uint8_t> bytes);
    RoomPacketWriter& Bytes(std::size_t at, std::string_view bytes);
    // The session fields at 20 and 24 zeroed (commands that carry none).
    RoomPacketWriter& ZeroSession();

    std::size_t Size() const { return bytes_.size(); }
    const RoomPacket& Data() const { return bytes_; }
    RoomPacket Take() { return std::move(bytes_); }
    operator const RoomPacket&() const { return bytes_; }

private:
    void Need(std::size_t at, std::size_t n) const;
    RoomPacket bytes_;
};

// Reads a received packet at offsets. Reading past its end throws ByteRangeError, which the
// dispatcher catches; a handler reads its fixed fields (checked against the code's minimum)
// freely and clamps what follows with the helpers below.
class RoomPacketReader {
public:
    explicit RoomPacketReader(std::span<const std::uint8_t> packet) : p_(packet) {}

    std::size_t Size() const { return p_.size(); }
    bool Has(std::size_t at, std::size_t n) const { return at <= p_.size() && n <= p_.size() - at; }

    std::uint8_t U8(std::size_t at) const;
    std::uint16_t U16(std::size_t at) const;
    std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
    std::uint32_t U32(std::size_t at) const;
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
    // A short string of `capacity` bytes at `at`: its length byte clamped to the capacity and to
    // the bytes received. UTF-8, or the GBK bytes.
    std::string ShortString(std::size_t at, std::size_t capacity) const;
    std::string ShortStringGbk(std::size_t at, std::size_t capacity) const;
    // A text of `length` bytes from `at`, clamped to the bytes received (GBK bytes as they are).
    std::string TextGbk(std::size_t at, std::size_t length) const;
    std::string Text(std::size_t at, std::size_t length) const;
    std::span<const std::uint8_t> Bytes(std::size_t at, std::size_t n) const;
    // A count read from the packet, clamped to the whole entries of `entrySize` bytes that
    // arrived from `first` on.
    std::size_t Count(std::uint32_t claimed, std::size_t first, std::size_t entrySize) const;

private:
    std::span<const std::uint8_t> p_;
};

// The code at offset 4 (0 when the packet has fewer than 8 bytes).
std::uint32_t RoomCodeOf(std::span<const std::uint8_t> packet);

}  // namespace kal::room
