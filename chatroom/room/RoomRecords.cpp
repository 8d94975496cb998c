/*
 * Moves room data between packet bytes and in-memory records. The helpers read and write
 * little-endian numbers and length-prefixed texts in place; they get a bare pointer, so the caller
 * must guarantee enough bytes behind it. The record readers check the remaining packet length once
 * and copy the whole fixed-size block, which lets the accessors use constant offsets into Bytes.
 */
#include "chatroom/room/RoomRecords.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Gbk.h"

namespace kal::room {

namespace records {

void SetU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void SetU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The length byte may claim more than the field holds, so it is clamped: 200 in a field of
// capacity 10 reads 10 bytes, not the fields behind it.
std::string ShortStringGbk(const std::uint8_t* p, std::size_t capacity) {
    const std::size_t n = std::min<std::size_t>(p[0], capacity);
    return {reinterpret_cast<const char*>(p + 1), n};
}

std::string ShortString(const std::uint8_t* p, std::size_t capacity) {
    return Gbk::ToUtf8(ShortStringGbk(p, capacity));
}

void SetShortStringGbk(std::uint8_t* p, std::size_t capacity, std::string_view gbk) {
    // The length must fit one byte, hence the limit of 255 even for a larger capacity.
    const std::size_t n = Gbk::CutLength(gbk, std::min<std::size_t>(capacity, 255));
    // Clears the length byte and the whole field, so no tail of a longer old text stays in the
    // record. The source must not lie inside this field, as it is copied only afterwards.
    std::memset(p, 0, capacity + 1);
    p[0] = static_cast<std::uint8_t>(n);
    std::memcpy(p + 1, gbk.data(), n);
}

void SetShortString(std::uint8_t* p, std::size_t capacity, std::string_view utf8) {
    SetShortStringGbk(p, capacity, Gbk::FromUtf8(utf8));
}

}  // namespace records

TRightSet::TRightSet(std::span<const std::uint8_t, kSize> bytes) {
    std::copy(bytes.begin(), bytes.end(), bits_.begin());
}

bool TRightSet::Any() const {
    return std::any_of(bits_.begin(), bits_.end(), [](std::uint8_t b) { return b != 0; });
}

// Number 37 is byte 4, bit 5 (mask 0x20). Numbers from 256 up are ignored, matching Has, which
// reports them as absent.
void TRightSet::Set(unsigned n, bool on) {
    if (n >= 256) return;
    const auto bit = static_cast<std::uint8_t>(1u << (n % 8));
    bits_[n / 8] = on ? (bits_[n / 8] | bit) : (bits_[n / 8] & ~bit);
}

TRightSet TRightSet::operator|(const TRightSet& other) const {
    TRightSet out;
    for (std::size_t i = 0; i < kSize; ++i) out.bits_[i] = bits_[i] | other.bits_[i];
    return out;
}

std::optional<TUserInfo_Chat> TUserInfo_Chat::Read(std::span<const std::uint8_t> packet,
                                                   std::size_t offset) {
    // The offset is tested first because the unsigned subtraction would wrap beyond the end. With
    // 900 bytes, offset 19 leaves exactly 881 and passes; offset 20 gives nothing.
    if (offset > packet.size() || packet.size() - offset < kSize) return std::nullopt;
    TUserInfo_Chat record;
    std::copy_n(packet.begin() + offset, kSize, record.Bytes.begin());
    return record;
}

std::unique_ptr<TUserInfo_Chat> TUserInfo_Chat::ReadOwned(std::span<const std::uint8_t> packet,
                                                          std::size_t offset) {
    if (offset > packet.size() || packet.size() - offset < kSize) return nullptr;
    // Allocated only after the length check and filled directly, without an intermediate record on
    // the stack.
    auto record = std::make_unique<TUserInfo_Chat>();
    std::copy_n(packet.begin() + offset, kSize, record->Bytes.begin());
    return record;
}

std::optional<TRoomInfo_Chat> TRoomInfo_Chat::Read(std::span<const std::uint8_t> packet,
                                                   std::size_t offset) {
    if (offset > packet.size() || packet.size() - offset < kSize) return std::nullopt;
    TRoomInfo_Chat record;
    std::copy_n(packet.begin() + offset, kSize, record.Bytes.begin());
    return record;
}

}  // namespace kal::room
