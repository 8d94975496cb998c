#include "messenger/peer/DesktopRecords.h"

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {

namespace {

constexpr std::uint32_t kIMMarker = 56;
constexpr std::size_t kOffCode = 4, kOffFromUser = 18;

// The request header: the own address and session from the own record, the login value 0.
ByteWriter Header(const TUserRecord& own, std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    w.At(0).U32(kIMMarker).U32(code).U32(own.PublicAddress).U16(own.PublicPort).U32(0);
    w.U32(own.UserID).U32(own.SessionID);
    return w;
}

std::uint32_t CodeOf(DesktopBytes r) {
    if (r.size() < kOffCode + 4) return 0;
    return ByteReader(r).At(kOffCode).U32();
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

}  // namespace

// --- 50015 ---

std::vector<std::uint8_t> TDesktopInvite::Pack(const TUserRecord& own) const {
    ByteWriter w = Header(own, cmd::DesktopInvite, kSize);
    w.At(kOffServerAddress).U32(ServerAddress).U32(TargetID).U32(SharerID);
    w.U32(ScreenWidth).U32(ScreenHeight);
    PutAddresses(w, kOffAddresses, Addresses);
    return w.Take();
}

std::optional<TDesktopInvite> TDesktopInvite::Parse(DesktopBytes record) {
    if (record.size() < kSize || CodeOf(record) != cmd::DesktopInvite) return std::nullopt;
    ByteReader r(record.first(kSize));
    TDesktopInvite i;
    i.FromUserID = r.At(kOffFromUser).U32();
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
    c.FromUserID = r.At(kOffFromUser).U32();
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
    a.FromUserID = r.At(kOffFromUser).U32();
    a.TargetID = r.At(kOffTargetID).U32();
    a.AnswererID = r.U32();
    a.Accept = r.U8() != 0;
    a.Addresses = GetAddresses(r, kOffAddresses);
    return a;
}

}  // namespace kal
