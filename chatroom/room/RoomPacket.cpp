/*
 * Builds and reads room packets by byte offset, with every access checked against the packet's
 * size. The writer fills a zeroed buffer and returns itself from each setter, so calls chain and a
 * later write to the same bytes wins. The reader only views the caller's bytes: its fixed-size
 * reads throw past the end, while its text and count helpers shorten the result to what arrived.
 */
#include "chatroom/room/RoomPacket.h"

#include <algorithm>
#include <cstring>

#include "chatroom/room/RoomRecords.h"
#include "platform/base/Gbk.h"

namespace kal::room {

RoomPacketWriter::RoomPacketWriter(std::size_t size, std::uint32_t code) : bytes_(size, 0) {
    // These writes are checked too, so a size below 8 throws here.
    U32(TRoomPacketHeader::kMagic, kRoomMagic).U32(TRoomPacketHeader::kCode, code);
}

RoomPacketWriter::RoomPacketWriter(std::size_t size, const TRoomPacketHeader& header)
    : RoomPacketWriter(size, header.Code) {
    Need(0, TRoomPacketHeader::kSize);
    U32(TRoomPacketHeader::kUserID, header.UserID)
        .U32(TRoomPacketHeader::kRoomID, header.RoomID)
        .U32(TRoomPacketHeader::kLoginValue, header.LoginValue)
        .U32(TRoomPacketHeader::kSessionValue, header.SessionValue)
        .U16(TRoomPacketHeader::kSessionWord, header.SessionWord);
}

void RoomPacketWriter::Need(std::size_t at, std::size_t n) const {
    // Comparing n with the space left avoids at + n, which could wrap. With 33 bytes, 4 at offset
    // 26 fit in the remaining 7, but 4 at offset 30 exceed the remaining 3 and throw.
    if (at > bytes_.size() || n > bytes_.size() - at) {
        throw ByteRangeError("room packet write past its end");
    }
}

RoomPacketWriter& RoomPacketWriter::U8(std::size_t at, std::uint8_t v) {
    Need(at, 1);
    bytes_[at] = v;
    return *this;
}

RoomPacketWriter& RoomPacketWriter::U16(std::size_t at, std::uint16_t v) {
    Need(at, 2);
    records::SetU16(&bytes_[at], v);
    return *this;
}

RoomPacketWriter& RoomPacketWriter::U32(std::size_t at, std::uint32_t v) {
    Need(at, 4);
    records::SetU32(&bytes_[at], v);
    return *this;
}

RoomPacketWriter& RoomPacketWriter::ShortStringGbk(std::size_t at, std::string_view gbk,
                                                   std::size_t capacity) {
    // The whole field is required, however short the text: a capacity of 30 at offset 24 needs a
    // packet of at least 55 bytes.
    Need(at, capacity + 1);
    records::SetShortStringGbk(&bytes_[at], capacity, gbk);
    return *this;
}

RoomPacketWriter& RoomPacketWriter::ShortString(std::size_t at, std::string_view utf8,
                                                std::size_t capacity) {
    return ShortStringGbk(at, Gbk::FromUtf8(utf8), capacity);
}

RoomPacketWriter& RoomPacketWriter::Bytes(std::size_t at, std::span<const std::uint8_t> bytes) {
    Need(at, bytes.size());
    // Need accepts an empty write at the very end, where bytes_[at] does not exist, so that case
    // must not reach the copy.
    if (!bytes.empty()) std::memcpy(&bytes_[at], bytes.data(), bytes.size());
    return *this;
}

RoomPacketWriter& RoomPacketWriter::Bytes(std::size_t at, std::string_view bytes) {
    return Bytes(at, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

RoomPacketWriter& RoomPacketWriter::ZeroSession() {
    // Call this before writing a command's own fields at 20 to 25, which it would otherwise clear.
    return U32(TRoomPacketHeader::kSessionValue, 0).U16(TRoomPacketHeader::kSessionWord, 0);
}

std::uint8_t RoomPacketReader::U8(std::size_t at) const { return Bytes(at, 1)[0]; }

std::uint16_t RoomPacketReader::U16(std::size_t at) const {
    return records::U16(Bytes(at, 2).data());
}

std::uint32_t RoomPacketReader::U32(std::size_t at) const {
    return records::U32(Bytes(at, 4).data());
}

std::span<const std::uint8_t> RoomPacketReader::Bytes(std::size_t at, std::size_t n) const {
    if (!Has(at, n)) throw ByteRangeError("room packet read past its end");
    // The span points into the packet and must not outlive it.
    return p_.subspan(at, n);
}

std::string RoomPacketReader::ShortStringGbk(std::size_t at, std::size_t capacity) const {
    // A missing length byte throws, but a short text does not: a length of 200 with capacity 30
    // becomes 30, and 12 if only 12 bytes follow.
    const std::size_t length = std::min<std::size_t>(U8(at), capacity);
    return TextGbk(at + 1, length);
}

std::string RoomPacketReader::ShortString(std::size_t at, std::size_t capacity) const {
    return Gbk::ToUtf8(ShortStringGbk(at, capacity));
}

std::string RoomPacketReader::TextGbk(std::size_t at, std::size_t length) const {
    if (at >= p_.size()) return {};
    const std::size_t n = std::min(length, p_.size() - at);
    return {reinterpret_cast<const char*>(p_.data() + at), n};
}

std::string RoomPacketReader::Text(std::size_t at, std::size_t length) const {
    return Gbk::ToUtf8(TextGbk(at, length));
}

std::size_t RoomPacketReader::Count(std::uint32_t claimed, std::size_t first,
                                    std::size_t entrySize) const {
    if (entrySize == 0 || first >= p_.size()) return 0;
    // The division drops a partial last entry: in 100 bytes, entries of 10 from offset 26 give at
    // most 74 / 10 = 7, whatever was claimed.
    return std::min<std::size_t>(claimed, (p_.size() - first) / entrySize);
}

std::uint32_t RoomCodeOf(std::span<const std::uint8_t> packet) {
    return packet.size() < 8 ? 0 : records::U32(packet.data() + TRoomPacketHeader::kCode);
}

}  // namespace kal::room
