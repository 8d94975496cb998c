/*
 * Converts one user of a search answer between its fixed 79-byte wire form and the struct, with
 * fields placed by offset and both texts turned between GBK and UTF-8.
 */
#include "messenger/core/FindUserRecord.h"

#include "platform/base/Gbk.h"

namespace kal {

TFindUserRecord TFindUserRecord::Read(ByteReader& r) {
    const std::size_t base = r.Pos();
    r.Skip(kSize);  // one bounds check for the whole record
    TFindUserRecord f;
    f.UserID = r.At(base + kOffUserID).U32();
    f.NickName = Gbk::ReadShortUtf8(r.At(base + kOffNickName), kNameCapacity);
    f.HeadID = r.At(base + kOffHeadID).U16();
    f.Sex = r.At(base + kOffSex).U16();
    f.Age = r.At(base + kOffAge).U16();
    f.UserScore = r.At(base + kOffUserScore).U32();
    f.Region = Gbk::ReadShortUtf8(r.At(base + kOffRegion), kRegionCapacity);
    f.FriendRequestMode = r.At(base + kOffFriendRequestMode).U16();
    f.Flag = r.At(base + kOffFlag).U8();
    // Leaves the cursor at the record's end, wherever the field reads left it, so the next packed
    // record can follow.
    r.At(base + kSize);
    return f;
}

void TFindUserRecord::Write(ByteWriter& w) const {
    const std::size_t base = w.Pos();
    w.At(base + kSize);  // the whole record exists, zero-filled where nothing is set
    w.At(base + kOffUserID).U32(UserID);
    Gbk::WriteShortUtf8(w.At(base + kOffNickName), NickName, kNameCapacity);
    // These four fields adjoin: 35 + 2 + 2 + 2 + 4 = 45, where Region begins.
    w.At(base + kOffHeadID).U16(HeadID).U16(Sex).U16(Age).U32(UserScore);
    Gbk::WriteShortUtf8(w.At(base + kOffRegion), Region, kRegionCapacity);
    w.At(base + kOffFriendRequestMode).U16(FriendRequestMode).U8(Flag);
}

}  // namespace kal
