/*
 * Converts user records between memory and two packed byte layouts, 756 bytes for the full record
 * and 109 for the short one. Read and Write go through small helpers that turn a record-relative
 * offset into a buffer position, so a record can start wherever the cursor stands. Both directions
 * share their offsets and capacities and have to change together. A short record becomes a full
 * one by widening, which copies what it carries and resets most of the rest.
 */
#include "messenger/core/UserRecord.h"

#include <algorithm>

#include "platform/base/Gbk.h"

namespace kal {

namespace {

// Every read starts from the record's first byte, so the offsets below are relative to it.
class RecordReader {
public:
    // The start is taken in the initializer list, before Skip moves the cursor; taken afterwards,
    // each offset would land one record too far.
    explicit RecordReader(ByteReader& r, std::size_t size) : r_(r), base_(r.Pos()) {
        // One bounds check for the whole record, before anything is taken from it.
        r_.Skip(size);
    }
    // Places the cursor absolutely, so the order of the reads does not matter. For a record
    // starting at 110, offset 4 is buffer position 114.
    ByteReader& At(std::size_t offset) { return r_.At(base_ + offset); }
    // The layouts reserve capacity plus one byte for each text: NickName at 4 with capacity 30
    // ends where AliasName starts, at 35. The capacity passed has to match that slot.
    std::string Text(std::size_t offset, std::size_t capacity) {
        return Gbk::ReadShortUtf8(At(offset), capacity);
    }
    // Keeps the GBK bytes without converting them, so text of unknown meaning can be written back
    // as it came.
    std::string Raw(std::size_t offset, std::size_t capacity) {
        return Gbk::ReadShort(At(offset), capacity);
    }
    // Leaves the cursor right behind the record whichever field was read last, so the caller can
    // go on from there.
    void End(std::size_t size) { r_.At(base_ + size); }

private:
    ByteReader& r_;
    std::size_t base_;
};

// Counterpart of RecordReader with the same offset arithmetic, so that a field is written where it
// is read.
class RecordWriter {
public:
    RecordWriter(ByteWriter& w, std::size_t size) : w_(w), base_(w.Pos()) {
        w_.At(base_ + size);  // the whole record exists, zero-filled where nothing is set
    }
    ByteWriter& At(std::size_t offset) { return w_.At(base_ + offset); }
    void Text(std::size_t offset, std::string_view utf8, std::size_t capacity) {
        Gbk::WriteShortUtf8(At(offset), utf8, capacity);
    }
    // Takes bytes already in GBK; running them through Text would treat them as UTF-8 and garble
    // them.
    void Raw(std::size_t offset, std::string_view gbk, std::size_t capacity) {
        Gbk::WriteShort(At(offset), gbk, capacity);
    }
    void End(std::size_t size) { w_.At(base_ + size); }

private:
    ByteWriter& w_;
    std::size_t base_;
};

}  // namespace

// Fills a fresh record and returns it by value, so a read that throws leaves the caller's existing
// records untouched.
TUserRecord TUserRecord::Read(ByteReader& r) {
    RecordReader in(r, kSize);
    TUserRecord u;
    u.UserID = in.At(kOffUserID).U32();
    u.NickName = in.Text(kOffNickName, kNameCapacity);
    u.AliasName = in.Text(kOffAliasName, kNameCapacity);
    u.UserPwd = in.Text(kOffUserPwd, kPwdCapacity);
    u.String99 = in.Raw(kOffString99, kPwdCapacity);
    u.HeadID = in.At(kOffHeadID).U16();
    u.Sex = in.At(kOffSex).U16();
    u.Age = in.At(kOffAge).U16();
    u.Value138 = in.At(kOffValue138).U32();
    u.CoinBalance = in.At(kOffCoinBalance).I32();
    u.UserType = in.At(kOffUserType).U16();
    u.UserScore = in.At(kOffUserScore).I32();
    u.UserLevel = in.At(kOffUserLevel).U16();
    u.Country = in.Text(kOffCountry, kRegionCapacity);
    u.Province = in.Text(kOffProvince, kRegionCapacity);
    u.Phone = in.Text(kOffPhone, kContactCapacity);
    u.Mobile = in.Text(kOffMobile, kContactCapacity);
    u.Email = in.Text(kOffEmail, kContactCapacity);
    u.QQ = in.Text(kOffQQ, kContactCapacity);
    u.Note = in.Text(kOffNote, kNoteCapacity);
    const auto spare = in.At(kOffSpare631).Bytes(kSpare631Size);
    std::copy(spare.begin(), spare.end(), u.Spare631.begin());
    u.Value655 = in.At(kOffValue655).U32();
    u.Value659 = in.At(kOffValue659).U32();
    u.Value663 = in.At(kOffValue663).U16();
    u.Value665 = in.At(kOffValue665).U16();
    u.FriendRequestMode = in.At(kOffFriendRequestMode).U16();
    u.LimitLogin = in.At(kOffLimitLogin).U8();
    u.MachineCode = in.Text(kOffMachineCode, kMachineCodeCapacity);
    u.LoginState = in.At(kOffLoginState).I32();
    u.GroupID = in.At(kOffGroupID).I32();
    u.Status = in.At(kOffStatus).U8();
    u.LoginStatus = in.At(kOffLoginStatus).U8();
    u.LoginValue = in.At(kOffLoginValue).U32();
    u.PublicAddress = in.At(kOffPublicAddress).U32();
    u.PublicPort = in.At(kOffPublicPort).U16();
    u.SessionID = in.At(kOffSessionID).U32();
    u.Value745 = in.At(kOffValue745).U32();
    u.Value749 = in.At(kOffValue749).U16();
    u.BlinkPhase = in.At(kOffBlinkPhase).I32();
    u.Value755 = in.At(kOffValue755).U8();
    in.End(kSize);
    return u;
}

// Mirrors Read field by field; a field added to one must be added to the other with the same
// offset and width, or the round trip loses it.
void TUserRecord::Write(ByteWriter& w) const {
    RecordWriter out(w, kSize);
    out.At(kOffUserID).U32(UserID);
    out.Text(kOffNickName, NickName, kNameCapacity);
    out.Text(kOffAliasName, AliasName, kNameCapacity);
    out.Text(kOffUserPwd, UserPwd, kPwdCapacity);
    out.Raw(kOffString99, String99, kPwdCapacity);
    out.At(kOffHeadID).U16(HeadID);
    out.At(kOffSex).U16(Sex);
    out.At(kOffAge).U16(Age);
    out.At(kOffValue138).U32(Value138);
    out.At(kOffCoinBalance).I32(CoinBalance);
    out.At(kOffUserType).U16(UserType);
    out.At(kOffUserScore).I32(UserScore);
    out.At(kOffUserLevel).U16(UserLevel);
    out.Text(kOffCountry, Country, kRegionCapacity);
    out.Text(kOffProvince, Province, kRegionCapacity);
    out.Text(kOffPhone, Phone, kContactCapacity);
    out.Text(kOffMobile, Mobile, kContactCapacity);
    out.Text(kOffEmail, Email, kContactCapacity);
    out.Text(kOffQQ, QQ, kContactCapacity);
    out.Text(kOffNote, Note, kNoteCapacity);
    out.At(kOffSpare631).Bytes(Spare631);
    out.At(kOffValue655).U32(Value655);
    out.At(kOffValue659).U32(Value659);
    out.At(kOffValue663).U16(Value663);
    out.At(kOffValue665).U16(Value665);
    out.At(kOffFriendRequestMode).U16(FriendRequestMode);
    out.At(kOffLimitLogin).U8(LimitLogin);
    out.Text(kOffMachineCode, MachineCode, kMachineCodeCapacity);
    out.At(kOffLoginState).I32(LoginState);
    out.At(kOffGroupID).I32(GroupID);
    out.At(kOffStatus).U8(Status);
    out.At(kOffLoginStatus).U8(LoginStatus);
    out.At(kOffLoginValue).U32(LoginValue);
    out.At(kOffPublicAddress).U32(PublicAddress);
    out.At(kOffPublicPort).U16(PublicPort);
    out.At(kOffSessionID).U32(SessionID);
    out.At(kOffValue745).U32(Value745);
    out.At(kOffValue749).U16(Value749);
    out.At(kOffBlinkPhase).I32(BlinkPhase);
    out.At(kOffValue755).U8(Value755);
    out.End(kSize);
}

// Uses this type's own offsets, which part from those of the full record after AliasName: HeadID
// sits at 66 here and at 132 there. The name capacities are shared with the full record.
TNetUserRecord TNetUserRecord::Read(ByteReader& r) {
    RecordReader in(r, kSize);
    TNetUserRecord n;
    n.UserID = in.At(kOffUserID).U32();
    n.NickName = in.Text(kOffNickName, TUserRecord::kNameCapacity);
    n.AliasName = in.Text(kOffAliasName, TUserRecord::kNameCapacity);
    n.HeadID = in.At(kOffHeadID).U16();
    n.Sex = in.At(kOffSex).U16();
    n.Unread70 = in.At(kOffUnread70).U32();
    n.UserType = in.At(kOffUserType).U16();
    n.UserLevel = in.At(kOffUserLevel).U16();
    n.Value663 = in.At(kOffValue663).U16();
    n.Value665 = in.At(kOffValue665).U16();
    n.FriendRequestMode = in.At(kOffFriendRequestMode).U16();
    n.LoginState = in.At(kOffLoginState).I32();
    n.GroupID = in.At(kOffGroupID).I32();
    n.LoginValue = in.At(kOffLoginValue).U32();
    n.Status = in.At(kOffStatus).U8();
    n.PublicAddress = in.At(kOffPublicAddress).U32();
    n.PublicPort = in.At(kOffPublicPort).U16();
    n.Value745 = in.At(kOffValue745).U32();
    n.Value749 = in.At(kOffValue749).U16();
    // The record ends at 109 while friend-list entries are spaced 110 apart, so a caller walking
    // the list has to step over one more byte before the next entry.
    in.End(kSize);
    return n;
}

void TNetUserRecord::Write(ByteWriter& w) const {
    RecordWriter out(w, kSize);
    out.At(kOffUserID).U32(UserID);
    out.Text(kOffNickName, NickName, TUserRecord::kNameCapacity);
    out.Text(kOffAliasName, AliasName, TUserRecord::kNameCapacity);
    out.At(kOffHeadID).U16(HeadID);
    out.At(kOffSex).U16(Sex);
    // Written back although widening drops it, so a short record keeps this value through its own
    // Read and Write.
    out.At(kOffUnread70).U32(Unread70);
    out.At(kOffUserType).U16(UserType);
    out.At(kOffUserLevel).U16(UserLevel);
    out.At(kOffValue663).U16(Value663);
    out.At(kOffValue665).U16(Value665);
    out.At(kOffFriendRequestMode).U16(FriendRequestMode);
    out.At(kOffLoginState).I32(LoginState);
    out.At(kOffGroupID).I32(GroupID);
    out.At(kOffLoginValue).U32(LoginValue);
    out.At(kOffStatus).U8(Status);
    out.At(kOffPublicAddress).U32(PublicAddress);
    out.At(kOffPublicPort).U16(PublicPort);
    out.At(kOffValue745).U32(Value745);
    out.At(kOffValue749).U16(Value749);
    out.End(kSize);
}

// Rewrites the target in place, so pointers to it keep working. Applied to a record whose details
// were already loaded, it wipes them, password and session id included, until something fills them
// again.
void TNetUserRecord::WidenInto(TUserRecord& t) const {
    // What the short form carries.
    t.UserID = UserID;
    t.NickName = NickName;
    t.AliasName = AliasName;
    t.HeadID = HeadID;
    t.Sex = Sex;
    t.UserType = UserType;
    t.UserLevel = UserLevel;
    t.Value663 = Value663;
    t.Value665 = Value665;
    t.FriendRequestMode = FriendRequestMode;
    t.LoginState = LoginState;
    t.GroupID = GroupID;
    t.LoginValue = LoginValue;
    t.Status = Status;
    // The short form has a single status byte for both fields; a value of 3 makes both offline.
    t.LoginStatus = Status;
    t.PublicAddress = PublicAddress;
    t.PublicPort = PublicPort;
    t.Value745 = Value745;
    t.Value749 = Value749;

    // What it lacks is cleared rather than left stale; the details request fills it later.
    t.UserPwd.clear();
    t.String99.clear();
    t.Age = 0;
    t.Value138 = 0;
    t.CoinBalance = 0;
    t.UserScore = 0;
    t.Country.clear();
    t.Province.clear();
    t.Phone.clear();
    t.Mobile.clear();
    t.Email.clear();
    t.QQ.clear();
    t.Note.clear();
    t.Spare631.fill(0);
    t.Value655 = 0;
    t.Value659 = 0;
    t.SessionID = 0;
    t.BlinkPhase = 0;
    t.Value755 = 0;
    // LimitLogin and MachineCode stay as they were.
}

TUserRecord TNetUserRecord::Widen() const {
    TUserRecord fresh;
    // WidenInto leaves these two alone, so a new record has them settled here, while an existing
    // target keeps its own.
    fresh.LimitLogin = 0;
    fresh.MachineCode.clear();
    WidenInto(fresh);
    return fresh;
}

}  // namespace kal
