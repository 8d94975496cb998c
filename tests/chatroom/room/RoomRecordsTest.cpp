/*
 * Pins down the byte layout of the member and room records and the bounds checks around packets.
 * Setters write into a record's Bytes, and the tests read the raw offsets to prove that each field
 * lies where the wire format puts it, then read some back through the getters. Text is kept as GBK
 * behind a length byte, while callers use UTF-8. The packet tests cover the header, the writer and
 * the reader, including lengths and counts that claim more than arrived.
 */
#include <gtest/gtest.h>

#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/RoomRecords.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

std::uint32_t At32(const std::uint8_t* bytes, std::size_t at) { return records::U32(bytes + at); }

TEST(RoomRecordsTest, MemberRecordFieldsLandOnTheirOffsets) {
    static_assert(TUserInfo_Chat::kSize == 881);
    // The sizes tie the offsets together: a rank record at 58 with 402 bytes ends where the second
    // begins, at 460, and that one ends at 862, where the microphone type sits.
    static_assert(TUserRank::kSize == 402);
    TUserInfo_Chat user;
    user.SetUserID(0x11223344);
    user.SetLoginValue(0x55667788);
    user.SetNickName("大家好");
    user.SetCoins(1000);
    user.SetGiftValue(2000);
    user.SetStatusPicture(7);
    user.SetMicType(mt_PubMic);
    user.SetMicTimeUsed(3000);
    user.SetMicTimeAllowed(4000);
    // A negative place is kept as 16-bit two's complement, so -2 is stored as 0xFFFE and must be
    // sign-extended when read.
    user.SetQueuePlace(-2);
    user.SetHidden(true);
    user.SetMuted(1);
    const std::uint8_t* b = user.Bytes.data();
    EXPECT_EQ(At32(b, 0), 0x11223344u);
    EXPECT_EQ(At32(b, 4), 0x55667788u);
    EXPECT_EQ(b[8], 6);  // GBK bytes of three characters
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 9), 6), Gbk::FromUtf8("大家好"));
    // The name takes its length byte at 8 and a fixed 38 bytes from 9, so the coins start at 47
    // however short the name is.
    EXPECT_EQ(At32(b, 47), 1000u);
    EXPECT_EQ(At32(b, 51), 2000u);
    EXPECT_EQ(b[55], 7);
    EXPECT_EQ(b[862], 1);
    EXPECT_EQ(At32(b, 863), 3000u);
    EXPECT_EQ(At32(b, 867), 4000u);
    EXPECT_EQ(records::U16(b + 871), 0xFFFE);
    EXPECT_EQ(b[873], 1);
    EXPECT_EQ(b[874], 1);
    EXPECT_EQ(user.NickName(), "大家好");
    EXPECT_EQ(user.QueuePlace(), -2);
}

TEST(RoomRecordsTest, RankRecordsSitAt58And460WithTheirFields) {
    TUserInfo_Chat user;
    user.Level().SetId(15);
    user.Level().SetName("会员");
    user.Level().SetWelcome("欢迎");
    user.Level().SetColor(0xFF);
    user.Level().SetSortKey(-5);
    user.Level().SetFlag(RankFlag::PostNotice, true);
    TRightSet kick;
    kick.Set(9);
    user.Role().SetSet(RankSet::Kick, kick);
    user.Role().SetId(13);
    user.Role().SetMicRights(kMicRightQueue);
    user.Level().SetFlag(RankFlag::SealRoom, true);
    const std::uint8_t* b = user.Bytes.data();
    EXPECT_EQ(b[58], 15);
    EXPECT_EQ(b[63], 4);  // "会员" in GBK: the picture name of the level at 63
    EXPECT_EQ(b[74], 4);
    EXPECT_EQ(At32(b, 85), 0xFFu);
    // The sort key is signed too: -5 becomes 0xFFFB.
    EXPECT_EQ(records::U16(b + 89), 0xFFFB);
    EXPECT_EQ(b[58 + 36], 1);
    // The last byte of the level record, 58 + 401.
    EXPECT_EQ(b[459], 1);  // seal right of the level
    EXPECT_EQ(b[460], 13);
    // Sets are bit arrays with the lowest bit first: 9 / 8 gives byte 1, and 9 % 8 gives bit 1,
    // the mask 0x02. The set itself starts 165 bytes into the rank record.
    EXPECT_EQ(b[460 + 165 + 1], 0x02);  // bit 9 of the role's kick set
    EXPECT_EQ(b[856], kMicRightQueue);  // the role's microphone rights
    EXPECT_EQ(user.Level().Name(), "会员");
    EXPECT_EQ(user.Level().Welcome(), "欢迎");
}

TEST(RoomRecordsTest, ARightHoldsInTheLevelOrTheRole) {
    TUserInfo_Chat user;
    // A fresh record is all zero and grants nothing.
    EXPECT_FALSE(user.HasRight(RankFlag::ChangeSettings));
    EXPECT_FALSE(user.HasRight(RankSet::Kick));
    user.Role().SetFlag(RankFlag::ChangeSettings, true);
    EXPECT_TRUE(user.HasRight(RankFlag::ChangeSettings));
    TRightSet levels;
    levels.Set(3);
    user.Level().SetSet(RankSet::SeeHidden, levels);
    TRightSet roles;
    roles.Set(200);
    user.Role().SetSet(RankSet::SeeHidden, roles);
    // Rights merges both sets, so 3 from the level and 200 from the role are both present, and 4,
    // which neither has, is not.
    const TRightSet both = user.Rights(RankSet::SeeHidden);
    EXPECT_TRUE(both.Has(3));
    EXPECT_TRUE(both.Has(200));
    EXPECT_FALSE(both.Has(4));
    EXPECT_TRUE(user.HasRight(RankSet::SeeHidden));
    user.Level().SetMicRights(kMicRightPublic);
    user.Role().SetMicRights(kMicRightQueue);
    EXPECT_EQ(user.MicRights(), kMicRightPublic | kMicRightQueue);
}

TEST(RoomRecordsTest, TheTreeKeyIsTheRolesForDrawnRolesElseTheLevels) {
    TUserInfo_Chat user;
    user.Level().SetSortKey(3);
    user.Role().SetSortKey(9);
    // Roles 0, 12, 13 and 14 take the level's key of 3, and the others tried take the role's key
    // of 9. Roles 11 and 15 mark the edges of that middle group.
    for (const auto& [role, key] : std::vector<std::pair<int, int>>{
             {0, 3}, {12, 3}, {13, 3}, {14, 3}, {2, 9}, {11, 9}, {15, 9}}) {
        user.Role().SetId(static_cast<std::uint8_t>(role));
        EXPECT_EQ(user.TreeKey(), key) << "role " << role;
    }
}

TEST(RoomRecordsTest, RoomRecordFieldsLandOnTheirOffsets) {
    static_assert(TRoomInfo_Chat::kSize == 1045);
    TRoomInfo_Chat room;
    room.SetRoomID(205);
    room.SetName("大厅");
    room.SetType(3);
    room.SetOwner(1);
    room.SetViceOwner(2, 4);
    room.SetPassword("pw");
    room.SetPortSelector(2);
    room.SetDescription("d");
    room.SetWelcome("w");
    room.SetPanelSearchCount(4);
    room.SetMaxUsers(300);
    room.SetMinCoins(50);
    room.SetGiftShowInterval(125);
    room.SetGiftsPerLine(10);
    room.SetChatPermissions(0x5);
    room.SetMicSlots(0x55);
    room.SetMicTime(600);
    room.SetUnmuteMinutes(30);
    room.SetLinkCaption(3, "c");
    room.SetLinkAddress(3, "http://a");
    room.SetChatInterval(30);
    room.SetWelcomeStyle("font:9pt");
    room.SetGiftOpensMic(true);
    room.SetServerAddr(0x0100007F);
    room.SetServerPort(20011);
    const std::uint8_t* b = room.Bytes.data();
    EXPECT_EQ(At32(b, 0), 205u);
    EXPECT_EQ(b[4], 4);
    EXPECT_EQ(records::U16(b + 55), 3);
    EXPECT_EQ(At32(b, 57), 1u);
    // The vice owners are four-byte entries that follow the owner at 57, so index 2 is at 61 + 2 *
    // 4.
    EXPECT_EQ(At32(b, 69), 4u);
    EXPECT_EQ(b[74], 2);
    EXPECT_EQ(records::U16(b + 95), 2);
    EXPECT_EQ(b[97], 1);
    EXPECT_EQ(b[198], 1);
    EXPECT_EQ(records::U16(b + 399), 4);
    EXPECT_EQ(records::U16(b + 401), 300);
    EXPECT_EQ(records::U16(b + 403), 50);
    EXPECT_EQ(At32(b, 429), 125u);
    EXPECT_EQ(At32(b, 433), 10u);
    EXPECT_EQ(At32(b, 445), 5u);
    EXPECT_EQ(At32(b, 454), 0x55u);
    EXPECT_EQ(At32(b, 458), 600u);
    EXPECT_EQ(records::U16(b + 462), 30);
    EXPECT_EQ(b[503], 1);
    EXPECT_EQ(b[819], 8);
    EXPECT_EQ(At32(b, 920), 30u);
    EXPECT_EQ(b[933], 8);
    EXPECT_EQ(b[1034], 1);
    EXPECT_EQ(At32(b, 1039), 0x0100007Fu);
    EXPECT_EQ(records::U16(b + 1043), 20011);
    EXPECT_EQ(room.LinkAddress(3), "http://a");
}

TEST(RoomRecordsTest, ShortStringsAreCutOnCharacterBoundariesAndClampedWhenRead) {
    TUserInfo_Chat user;
    // Counted in GBK this is 19 + 3 * 2 = 25 bytes, well inside the 38 available.
    user.SetNickName(std::string(19, 'a') + "中文字");
    EXPECT_EQ(user.NickName(), std::string(19, 'a') + "中文字");
    // A cut after 38 bytes would leave half a character, so the whole character is dropped and 37
    // bytes remain.
    user.SetNickName(std::string(37, 'a') + "中");  // the character would need bytes 38 and 39
    EXPECT_EQ(user.NickName(), std::string(37, 'a'));
    user.Bytes[8] = 255;  // a length byte beyond the capacity reads as the capacity
    EXPECT_EQ(user.NickNameGbk().size(), 38u);
}

TEST(RoomRecordsTest, RecordsAreReadOnlyWhenThePacketHoldsThemWhole) {
    // The record fits exactly from offset 20. Starting at 21 it would need one byte more than the
    // packet has.
    RoomPacket packet(20 + TUserInfo_Chat::kSize, 0);
    packet[20] = 42;
    ASSERT_TRUE(TUserInfo_Chat::Read(packet, 20));
    EXPECT_EQ(TUserInfo_Chat::Read(packet, 20)->UserID(), 42u);
    EXPECT_FALSE(TUserInfo_Chat::Read(packet, 21));
    // An offset far beyond the end must fail as well; subtracting it from the size unsigned would
    // wrap to a huge remainder.
    EXPECT_FALSE(TUserInfo_Chat::Read(packet, 5000));
    // 901 bytes are too few for a room record of 1045.
    EXPECT_FALSE(TRoomInfo_Chat::Read(packet, 0));
}

TEST(RoomPacketTest, TheHeaderTakesTwentySixBytes) {
    const RoomPacket packet =
        RoomPacketWriter(32, TRoomPacketHeader{10021, 10001, 205, 0x77, 0x01020304, 0x0506});
    ASSERT_EQ(packet.size(), 32u);
    RoomPacketReader r(packet);
    // The writer puts this number in by itself; it is not among the header values passed.
    EXPECT_EQ(r.U32(0), 824156u);
    EXPECT_EQ(r.U32(4), 10021u);
    EXPECT_EQ(r.U32(8), 10001u);
    EXPECT_EQ(r.U32(12), 205u);
    EXPECT_EQ(r.U32(16), 0x77u);
    EXPECT_EQ(r.U32(20), 0x01020304u);
    EXPECT_EQ(r.U16(24), 0x0506u);
    for (std::size_t i = 26; i < 32; ++i) EXPECT_EQ(packet[i], 0) << i;
}

TEST(RoomPacketTest, WritesAndReadsStayInsideThePacket) {
    RoomPacketWriter w(30, 9013);
    // Four bytes from 27 would end at 31 in a packet of 30. From 26 they end exactly at 30 and are
    // allowed.
    EXPECT_THROW(w.U32(27, 1), ByteRangeError);
    // The full capacity is checked, not the text: 20 + 1 + 12 is 33, although abc alone would fit.
    EXPECT_THROW(w.ShortString(20, "abc", 12), ByteRangeError);
    EXPECT_NO_THROW(w.U32(26, 1));
    const RoomPacket packet = w.Take();
    RoomPacketReader r(packet);
    EXPECT_THROW(r.U32(27), ByteRangeError);
    EXPECT_THROW(r.U8(30), ByteRangeError);
    // Text reads shorten where number reads throw: two bytes remain from 28, and none from 40.
    EXPECT_EQ(r.TextGbk(28, 100).size(), 2u);
    EXPECT_EQ(r.TextGbk(40, 100), "");
}

TEST(RoomPacketTest, CountsAreClampedToTheEntriesThatArrived) {
    const RoomPacket packet(24 + 881 * 2 + 100, 0);
    RoomPacketReader r(packet);
    // Of the bytes after 24, two whole entries fit and the 100 left over do not make a third.
    EXPECT_EQ(r.Count(5, 24, 881), 2u);
    EXPECT_EQ(r.Count(1, 24, 881), 1u);
    // Multiplying this count by 881 in 32 bits would overflow, so the limit has to come from the
    // bytes present.
    EXPECT_EQ(r.Count(0xFFFFFFFF, 24, 881), 2u);
    EXPECT_EQ(r.Count(3, 5000, 881), 0u);
}

TEST(RoomPacketTest, ShortStringsReadClampToCapacityAndBytes) {
    RoomPacket packet = RoomPacketWriter(47, 8098).ShortString(16, "abcdef", 30).Take();
    RoomPacketReader r(packet);
    EXPECT_EQ(r.ShortString(16, 30), "abcdef");
    // The capacity passed by the reader also limits the text, even below the stored length of 6.
    EXPECT_EQ(r.ShortString(16, 3), "abc");
    packet[16] = 200;
    EXPECT_EQ(RoomPacketReader(packet).ShortStringGbk(16, 30).size(), 30u);
    packet.resize(30);
    // Text starts at 17, after the length byte, so a packet cut to 30 bytes leaves 13.
    EXPECT_EQ(RoomPacketReader(packet).ShortStringGbk(16, 30).size(), 13u);  // to the end
}

}  // namespace
}  // namespace kal::room
