/*
 * Works on one 504-byte record directly in its byte array: nothing is decoded into separate
 * fields, so bytes without an accessor survive unchanged. Getters build a reader over the array
 * and jump to a field's offset, multi-byte setters go through WriteAt, and the one-byte flags
 * index the array.
 */
#include "chatroom/hall/HallUserInfo.h"

#include <algorithm>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

using Info = THallUserInfo;

ByteReader ReaderAt(const Info::Bytes& bytes, std::size_t offset) {
    ByteReader r(bytes.data(), bytes.size());
    r.At(offset);
    return r;
}

// Writes through a writer of exactly the record's size, then copies back: offsets are checked
// by the writer as everywhere else.
template <class Write>
void WriteAt(Info::Bytes& bytes, std::size_t offset, Write write) {
    // The writer first takes the whole current record and then moves back to the offset, so just
    // the bytes that the callback writes differ after the copy back.
    ByteWriter w(Info::kSize);
    w.Bytes(std::span<const std::uint8_t>(bytes)).At(offset);
    write(w);
    std::copy_n(w.Data().begin(), Info::kSize, bytes.begin());
}

}  // namespace

std::optional<THallUserInfo> THallUserInfo::Parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    THallUserInfo info;
    std::copy_n(bytes.begin(), kSize, info.bytes_.begin());
    return info;
}

std::uint32_t THallUserInfo::UserID() const { return ReaderAt(bytes_, kOffUserID).U32(); }

void THallUserInfo::SetUserID(std::uint32_t id) {
    WriteAt(bytes_, kOffUserID, [&](ByteWriter& w) { w.U32(id); });
}

std::string THallUserInfo::PasswordDigest() const {
    auto r = ReaderAt(bytes_, kOffPasswordDigest);
    // The length byte and 32 characters fill offsets 4 to 36, which is why the next digest starts
    // at 37.
    return Gbk::ReadShort(r, kDigestCapacity);
}

void THallUserInfo::SetPasswordDigest(std::string_view digest) {
    WriteAt(bytes_, kOffPasswordDigest,
            [&](ByteWriter& w) { Gbk::WriteShort(w, digest, kDigestCapacity); });
}

std::string THallUserInfo::ExchangeDigest() const {
    auto r = ReaderAt(bytes_, kOffExchangeDigest);
    return Gbk::ReadShort(r, kDigestCapacity);
}

std::string THallUserInfo::NickName() const {
    auto r = ReaderAt(bytes_, kOffNickName);
    return Gbk::ReadShortUtf8(r, kNickNameCapacity);
}

void THallUserInfo::SetNickName(std::string_view utf8) {
    WriteAt(bytes_, kOffNickName,
            [&](ByteWriter& w) { Gbk::WriteShortUtf8(w, utf8, kNickNameCapacity); });
}

bool THallUserInfo::HasCamera() const { return bytes_[kOffHasCamera] != 0; }

// Stores exactly 1 or 0, while HasCamera takes any nonzero byte as true.
void THallUserInfo::SetHasCamera(bool has) { bytes_[kOffHasCamera] = has ? 1 : 0; }

std::uint8_t THallUserInfo::HideLogin() const { return bytes_[kOffHideLogin]; }

std::uint32_t THallUserInfo::LoginValue() const { return ReaderAt(bytes_, kOffLoginValue).U32(); }

std::uint32_t THallUserInfo::SessionValue() const {
    return ReaderAt(bytes_, kOffSessionValue).U32();
}

std::uint16_t THallUserInfo::SessionWord() const { return ReaderAt(bytes_, kOffSessionWord).U16(); }

void THallUserInfo::SetSession(std::uint32_t value, std::uint16_t word) {
    // One write covers both fields because they touch: 492 plus the four bytes of the value is
    // 496, the word's offset.
    WriteAt(bytes_, kOffSessionValue, [&](ByteWriter& w) { w.U32(value).U16(word); });
}

}  // namespace kal::room
