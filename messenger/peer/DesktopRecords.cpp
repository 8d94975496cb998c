/*
 * Converts desktop-sharing invites, cancels or stops, and answers between structs and fixed-size
 * binary records. Each Pack starts from a shared header built from the user's own record and
 * writes its fields at set offsets; the matching Parse checks size and command code, then reads
 * the same fields back in the same order. A record that fails the check gives an empty optional.
 */
#include "messenger/peer/DesktopRecords.h"

#include "messenger/peer/PeerCommandFields.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {

using peer_fields::CodeOf;
using peer_fields::FromUser;
using peer_fields::GetAddresses;
using peer_fields::Header;
using peer_fields::PutAddresses;

// --- 50015 ---

std::vector<std::uint8_t> TDesktopInvite::Pack(const TUserRecord& own) const {
    ByteWriter w = Header(own, cmd::DesktopInvite, kSize);
    // At sets the position once and the following U32 calls continue from it, so this order is the
    // wire layout that Parse repeats.
    w.At(kOffServerAddress).U32(ServerAddress).U32(TargetID).U32(SharerID);
    w.U32(ScreenWidth).U32(ScreenHeight);
    PutAddresses(w, kOffAddresses, Addresses);
    return w.Take();
}

std::optional<TDesktopInvite> TDesktopInvite::Parse(DesktopBytes record) {
    // The size test comes first, so a short record is refused before its code is read.
    if (record.size() < kSize || CodeOf(record) != cmd::DesktopInvite) return std::nullopt;
    // Bytes beyond kSize are accepted but ignored.
    ByteReader r(record.first(kSize));
    TDesktopInvite i;
    i.FromUserID = FromUser(record);
    i.ServerAddress = r.At(kOffServerAddress).U32();
    i.TargetID = r.U32();
    i.SharerID = r.U32();
    i.ScreenWidth = r.U32();
    i.ScreenHeight = r.U32();
    i.Addresses = GetAddresses(r, kOffAddresses);
    return i;
}

// --- 50016 and 50018 ---

std::vector<std::uint8_t> TDesktopCancelOrStop::Pack(const TUserRecord& own) const {
    // Code selects cancel or stop and must be set beforehand; Parse refuses other values.
    ByteWriter w = Header(own, Code, kSize);
    w.At(kOffTargetID).U32(TargetID).U32(SenderID);
    return w.Take();
}

std::optional<TDesktopCancelOrStop> TDesktopCancelOrStop::Parse(DesktopBytes record) {
    const std::uint32_t code = CodeOf(record);
    if (record.size() < kSize || (code != cmd::DesktopCancel && code != cmd::DesktopStop))
        return std::nullopt;
    ByteReader r(record.first(kSize));
    TDesktopCancelOrStop c;
    c.Code = code;
    c.FromUserID = FromUser(record);
    c.TargetID = r.At(kOffTargetID).U32();
    c.SenderID = r.U32();
    return c;
}

// --- 50017 ---

std::vector<std::uint8_t> TDesktopAnswer::Pack(const TUserRecord& own) const {
    ByteWriter w = Header(own, cmd::DesktopAnswer, kSize);
    w.At(kOffTargetID).U32(TargetID).U32(AnswererID).U8(Accept ? 1 : 0);
    // A declining answer leaves the addresses zero.
    if (Accept) PutAddresses(w, kOffAddresses, Addresses);
    return w.Take();
}

std::optional<TDesktopAnswer> TDesktopAnswer::Parse(DesktopBytes record) {
    if (record.size() < kSize || CodeOf(record) != cmd::DesktopAnswer) return std::nullopt;
    ByteReader r(record.first(kSize));
    TDesktopAnswer a;
    a.FromUserID = FromUser(record);
    a.TargetID = r.At(kOffTargetID).U32();
    a.AnswererID = r.U32();
    // Any nonzero byte counts as acceptance, though Pack writes only 1 or 0.
    a.Accept = r.U8() != 0;
    // Read for declines too, so check Accept before using them.
    a.Addresses = GetAddresses(r, kOffAddresses);
    return a;
}

}  // namespace kal
