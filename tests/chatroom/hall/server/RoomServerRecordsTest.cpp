#include <gtest/gtest.h>

#include "peers/RoomServerRecords.h"
#include "platform/base/Gbk.h"

namespace kal::test {
namespace {

// The builders lay fields where the wire has them: every other test of the room server and of
// the room window's logic reads members and rooms through them.
TEST(RoomServerRecordsTest, AMemberRecordHasItsFieldsAndRightsAtTheWireOffsets) {
    RoomRank role;
    role.id = 13;
    role.name = "管理员";
    role.sortKey = -2;
    role.colour = 0x00FF00;
    role.micRights = kMicRightQueue;
    role.flags = {RoomFlag::Seal};
    role.sets = {{RoomSet::Kick, {16, 13}}, {RoomSet::SeeHidden, {255}}};
    const RoomUserBytes r = RoomMemberBuilder(4242)
                                .PerLogin(99)
                                .Nick("小美")
                                .Coins(7)
                                .GiftValue(8)
                                .Level(RoomMemberBuilder::Visitor())
                                .Role(role)
                                .Mic(1, 1500, 60000, 3)
                                .Hidden()
                                .Muted()
                                .Build();
    EXPECT_EQ(RoomUserId(r), 4242u);
    EXPECT_EQ(RoomUserPerLogin(r), 99u);
    EXPECT_EQ(RoomUserNick(r), Gbk::FromUtf8("小美"));
    EXPECT_EQ(r[8], 4);  // two GBK characters
    EXPECT_EQ(r[47], 7);
    EXPECT_EQ(r[51], 8);
    EXPECT_EQ(RoomUserLevel(r), 16);
    EXPECT_EQ(r[58 + 5], 4);  // the level name "游客"
    EXPECT_EQ(RoomUserRole(r), 13);
    EXPECT_EQ(r[460 + 27], 0x00);
    EXPECT_EQ(r[460 + 28], 0xFF);  // colour 0x00FF00, little-endian
    EXPECT_EQ(r[460 + 31], 0xFE);  // sort key −2
    EXPECT_EQ(r[460 + 32], 0xFF);
    EXPECT_EQ(r[460 + 401], 1);           // seal
    EXPECT_EQ(r[460 + 165 + 1], 1 << 5);  // kick: 13 is bit 5 of byte 1,
    EXPECT_EQ(r[460 + 165 + 2], 1);       // 16 bit 0 of byte 2
    EXPECT_EQ(r[460 + 328 + 31], 0x80);   // sees hidden: 255
    EXPECT_EQ(r[460 + 396], kMicRightQueue);
    EXPECT_EQ(RoomUserMicType(r), 1);
    EXPECT_EQ(r[863], 1500 & 0xFF);
    EXPECT_EQ(r[867 + 1], (60000 >> 8) & 0xFF);
    EXPECT_EQ(r[871], 3);
    EXPECT_EQ(r[873], 1);
    EXPECT_EQ(r[874], 1);
    EXPECT_EQ(r[875], 0);
}

TEST(RoomServerRecordsTest, ARoomRecordHasItsFieldsAtTheWireOffsets) {
    RoomInfoScript script;
    script.id = 205;
    script.name = "房间";
    script.portSelector = 3;
    script.giftInterval = 70;
    script.micSlots = 0x15;
    script.chatInterval = 30;
    script.linkCaptions[2] = "链接";
    script.linkAddresses[3] = "http://x/";
    script.giftOpensMic = 1;
    script.serverAddr = 0x0100007F;
    const RoomInfoBytes r = script.Build();
    EXPECT_EQ(r[0], 205);
    EXPECT_EQ(r[4], 4);
    EXPECT_EQ(r[95], 3);
    EXPECT_EQ(r[429], 70);
    EXPECT_EQ(r[454], 0x15);
    EXPECT_EQ(r[920], 30);
    EXPECT_EQ(r[490], 4);
    EXPECT_EQ(r[819], 9);
    EXPECT_EQ(r[1034], 1);
    EXPECT_EQ(r[1039], 0x7F);
    EXPECT_EQ(r[1042], 0x01);
}

}  // namespace
}  // namespace kal::test
