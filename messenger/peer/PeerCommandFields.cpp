/*
 * Builds and reads the parts shared by peer-session commands. Header starts a record of the wanted
 * size and returns the writer, so the caller can add its own fields and call PutAddresses at its
 * offset. PutAddresses and GetAddresses must keep the same field order and capacity, or the two
 * ends misread each other.
 */
#include "messenger/peer/PeerCommandFields.h"

#include "platform/base/Gbk.h"

namespace kal::peer_fields {

namespace {
constexpr std::uint32_t kIMMarker = 56;
}

ByteWriter Header(const TUserRecord& own, std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    // The fields fall at +0, +4, +8, +12 and +14, which puts UserID at +18, where FromUser reads
    // it, and SessionID at +22.
    w.At(0).U32(kIMMarker).U32(code).U32(own.PublicAddress).U16(own.PublicPort).U32(0);
    w.U32(own.UserID).U32(own.SessionID);
    return w;
}

std::uint32_t CodeOf(std::span<const std::uint8_t> record) {
    // The code occupies bytes 4 to 7, so a record needs at least 8 bytes.
    if (record.size() < kOffCode + 4) return 0;
    return ByteReader(record).At(kOffCode).U32();
}

std::uint32_t FromUser(std::span<const std::uint8_t> record) {
    return ByteReader(record).At(kOffFromUser).U32();
}

void PutAddresses(ByteWriter& w, std::size_t offset, const TPeerAddresses& a) {
    w.At(offset);
    Gbk::WriteShortUtf8(w, a.LanIP, TPeerAddresses::kIPCapacity);
    w.U32(a.LanPort);
    Gbk::WriteShortUtf8(w, a.PublicIP, TPeerAddresses::kIPCapacity);
    w.U32(a.PublicPort);
}

TPeerAddresses GetAddresses(ByteReader& r, std::size_t offset) {
    TPeerAddresses a;
    r.At(offset);
    a.LanIP = Gbk::ReadShortUtf8(r, TPeerAddresses::kIPCapacity);
    a.LanPort = r.U32();
    a.PublicIP = Gbk::ReadShortUtf8(r, TPeerAddresses::kIPCapacity);
    a.PublicPort = r.U32();
    return a;
}

}  // namespace kal::peer_fields
