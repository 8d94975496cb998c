/*
 * Checks the value functions behind the room management dialogs, with no window involved.
 * SettingsFromRoom turns a room record into the plain settings that controls show, MngEnables
 * decides from those settings and the user's own level and role what can be used, and
 * ApplySettings writes the settings back onto a record. The last test covers the add dialogs,
 * where typed text is first reduced to a usable value and then checked against the names already
 * listed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chatroom/room/RoomManage.h"
#include "chatroom/room/RoomMngRecord.h"
#include "chatroom/room/RoomRecords.h"

namespace kal::room {
namespace {

using ::testing::ElementsAre;

TRoomInfo_Chat Room() {
    TRoomInfo_Chat room{};
    room.SetRoomID(3001);
    room.SetName("欢乐大厅");
    room.SetGiftShowInterval(200);
    return room;
}

TEST(RoomMngRecordTest, TheRecordsEdgeCasesReachTheControlsAndGoBackUnchanged) {
    TRoomInfo_Chat room = Room();
    room.SetGiftShowInterval(80);  // none of the six speeds
    room.SetViceOwner(0, 0);
    // Zero entries are left out of the settings, so the list holds 1234 without its place. The way
    // back must still leave it at index 1; closing the gap would fail the byte comparison at the
    // end.
    room.SetViceOwner(1, 1234);
    room.SetViceOwner(2, 0);
    // 0x05 sets bits 0 and 2, which come out as Mic true for the first two slots and Order false
    // for all four.
    room.SetMicSlots(0x05);  // slots 1 and 2 open, neither free
    room.SetType(0);
    room.SetWelcomeStyle("font:bold 10pt 黑体;color:#FF0000");

    const TRoomMngSettings s = SettingsFromRoom(room);
    EXPECT_EQ(s.GiftSpeed, -1);  // the speed list stays as it was
    EXPECT_THAT(s.ViceOwners, ElementsAre(1234u));
    EXPECT_THAT(s.Mic, ElementsAre(true, true, false, false));
    EXPECT_THAT(s.Order, ElementsAre(false, false, false, false));
    EXPECT_EQ(s.WelcomeStyle, "font:bold 10pt 黑体;color:#FF0000");

    const TRoomMngEnables e = MngEnables(s, 0, 0);
    // The Order control follows the open slots, whether or not Order is set.
    EXPECT_THAT(e.Order, ElementsAre(true, true, false, false));
    EXPECT_FALSE(e.MinMoney);
    EXPECT_FALSE(e.ViceOwnerButtons);

    // Back onto the record: the interval that no choice names stays, and so does the rest.
    TRoomInfo_Chat back = room;
    ApplySettings(s, back);
    EXPECT_EQ(back.Bytes, room.Bytes);
}

TEST(RoomMngRecordTest, RoomTypeAndOwnRightsDecideWhatIsEnabled) {
    TRoomMngSettings s = SettingsFromRoom(Room());
    // Of types 0 to 3, the minimum money field is open for type 3 alone.
    for (int type = 0; type < 4; ++type) {
        s.RoomType = static_cast<std::uint16_t>(type);
        EXPECT_EQ(MngEnables(s, 0, 0).MinMoney, type == 3) << type;
    }
    struct Case {
        std::uint8_t level, role;
        bool edits;
    };
    // The pairs sit on both sides of each edge: levels 1 and 4 pass while 0 and 5 fail, roles 5
    // and 11 pass while 4 and 12 fail. Either number is enough by itself.
    for (const Case& c : std::vector<Case>{{0, 0, false},
                                           {1, 0, true},
                                           {4, 0, true},
                                           {5, 0, false},
                                           {0, 4, false},
                                           {0, 5, true},
                                           {0, 11, true},
                                           {0, 12, false},
                                           {16, 13, false}}) {
        EXPECT_EQ(CanEditViceOwners(c.level, c.role), c.edits)
            << int(c.level) << "/" << int(c.role);
    }
}

TEST(RoomMngRecordTest, AddDialogsValuesAndTheDuplicateCheck) {
    EXPECT_EQ(AddUserValue("1234"), "1234");
    EXPECT_EQ(AddUserValue(""), "");
    EXPECT_EQ(AddUserValue("-1"), "");
    EXPECT_EQ(AddUserValue("12a"), "");
    EXPECT_EQ(AddBlackIPValue("192.168.1  .7  "), "192.168.1.7");
    // Taking out the padding blanks keeps the dots, so a blank mask gives three dots and not an
    // empty string.
    EXPECT_EQ(AddBlackIPValue("   .   .   .   "), "...");

    const std::vector<std::string> listed{"1234", "5678"};
    // nullopt means there is nothing to ask the server for.
    EXPECT_EQ(AddOperationValue(mngop::kAddManager, "1234", listed), std::nullopt);
    EXPECT_EQ(AddOperationValue(mngop::kAddManager, "999", listed), "999");
    EXPECT_EQ(AddOperationValue(mngop::kAddBlackUser, "5678", listed), std::nullopt);
    EXPECT_EQ(AddOperationValue(mngop::kAddBlackIP, "1.2.3.4", {"1.2.3.4"}), std::nullopt);
    // A vice owner is asked for even when listed; the server decides.
    EXPECT_EQ(AddOperationValue(mngop::kAddViceOwner, "1234", listed), "1234");
    // An empty answer raises nothing, whatever the list.
    EXPECT_EQ(AddOperationValue(mngop::kAddViceOwner, "", listed), std::nullopt);
    EXPECT_EQ(AddOperationValue(mngop::kAddManager, "", {}), std::nullopt);
}

}  // namespace
}  // namespace kal::room
