/*
 * Tests the member menu, the management operations, the microphone queue and recording requests
 * from both sides: what a click or a received packet sends, changes in the member records and
 * shows in the view. A typical test grants rights to the own user, adds members, calls a command
 * or feeds a packet, then compares sent packets byte by offset and view lines as text. Sent() and
 * Lines() hand over what has gathered since their last call, so calling them also clears the way
 * for the next step. The view stands in for the user by returning a preset Answer to questions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/chatroom/room/ManageRig.h"

namespace kal::room::test {
namespace {

using ::testing::ElementsAre;

class RoomCommands : public ManageRig {};

// ---- the member menu -------------------------------------------------------------------------

TEST_F(RoomCommands, TheKickRightAloneEnablesOnlyTheKickItemWhichSendsKind1) {
    // With this single right, the loop below shows that no other listed item becomes enabled by
    // accident.
    Grant(Own(), RankSet::Kick);
    AddMember(kOther, "老王");
    const auto menu = Commands().OpenMemberMenu(kOther, false, 0);
    ASSERT_TRUE(menu);
    EXPECT_TRUE((*menu)[smeDropUser].Enabled);
    EXPECT_EQ((*menu)[smeDropUser].Caption, "踢出房间");
    for (SubMenuEnum item : {smeDropUserAndBlackUser, smeDropUserAndBlackIP, smeSeeIP,
                             smeBannedChat, smeAddManager, smeAddTempManager}) {
        EXPECT_FALSE((*menu)[item].Enabled) << int(item);
    }

    Commands().UserMenuClick(kOther, smeDropUser);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), 19003u);
    // 31 bytes: a header of 26, the kind in one byte at 26 and the member id in four bytes at 27.
    ASSERT_EQ(sent[0].Plain.size(), 31u);
    EXPECT_EQ(sent[0].Reader().U8(26), 1);
    EXPECT_EQ(sent[0].Reader().U32(27), kOther);
    // 0 is the index of the first entry, not a failure: the request has been noted under its code
    // and target.
    EXPECT_EQ(Ctx().OverTime.IndexOf(19003, kOther), 0);

    // The menu shows these items disabled, but the click tests the right again. A caller that
    // skips the menu still gets a tip and sends nothing.
    Commands().UserMenuClick(kOther, smeDropUserAndBlackUser);
    Commands().UserMenuClick(kOther, smeDropUserAndBlackIP);
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 您的权限不够！", "tip 1 0 您的权限不够！"));
}

TEST_F(RoomCommands, NoMenuOpensForTheOwnUserOrSomeoneNotListed) {
    // The own id is in the room but has no menu; 7777 was never added as a member.
    EXPECT_FALSE(Commands().OpenMemberMenu(kOwnID, false, 0));
    EXPECT_FALSE(Commands().OpenMemberMenu(7777, false, 0));
}

TEST_F(RoomCommands, TheMenuShowsTheMembersState) {
    Grant(Own(), RankSet::ForbidChat);
    TUserInfo_Chat& m = AddMember(kOther, "老王");
    // 3 instead of 1, because each non-zero muted byte must turn the caption into the one that
    // lifts the mute.
    m.SetMuted(3);
    m.SetMicType(mt_FriPriMic);
    const auto menu = Commands().OpenMemberMenu(kOther, false, 0);
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)[smeBannedChat].Caption, "解除禁言");
    EXPECT_TRUE((*menu)[smeBannedChat].Enabled);
    EXPECT_EQ((*menu)[smeAddCancelMic].Caption, "强制用户下麦");
}

TEST_F(RoomCommands, MuteAsksToLiftForAnyNonZeroMutedByte) {
    Grant(Own(), RankSet::ForbidChat);
    TUserInfo_Chat& m = AddMember(kOther, "老王");
    // Pairs of the stored muted byte and the operation byte expected at offset 26: 0 asks to mute
    // with 0, while 1, 7 and 255 ask to lift it with 1. The stored byte itself must not be passed
    // on.
    for (const auto& [muted, operation] :
         std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0, 0}, {1, 1}, {7, 1}, {255, 1}}) {
        m.SetMuted(muted);
        Commands().UserMenuClick(kOther, smeBannedChat);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Code(), 19111u);
        EXPECT_EQ(sent[0].Plain.size(), 31u);
        EXPECT_EQ(sent[0].Reader().U8(26), operation) << int(muted);
        EXPECT_EQ(sent[0].Reader().U32(27), kOther);
    }
    // A member who has left gets a tip instead of a packet, even though the right is there.
    Commands().UserMenuClick(7777, smeBannedChat);
    EXPECT_THAT(Lines(), ElementsAre("tip 2 0 你要禁言的用户已经不在本房间！"));
}

TEST_F(RoomCommands, ManagerItemsRefuseVisitorsBeforeRights) {
    AddMember(kOther, "游客", kVisitorLevel);
    // No right has been granted yet, so a tip about visitors, rather than one about rights, proves
    // which test comes first.
    Commands().UserMenuClick(kOther, smeAddManager);
    Commands().UserMenuClick(kOther, smeAddTempManager);
    Commands().UserMenuClick(kOther, smeDropUserAndBlackUser);
    // The last argument is the role id. Role 13 already ranks as temporary manager or above, so
    // adding him as one is refused although the right has been granted.
    AddMember(kThird, "阿三", 15, 13);
    Grant(Own(), RankSet::TempManagers);
    Commands().UserMenuClick(kThird, smeAddTempManager);
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 游客不能被加管！", "tip 1 0 游客不能被加临管！",
                                     "tip 1 0 游客不能被黑用户！",
                                     "tip 1 0 添加失败,该用户是临管或是临管以上的级别！"));
    Grant(Own(), RankSet::Managers);
    // The same member can still be made a full manager: role 13 blocks just the temporary post.
    Commands().UserMenuClick(kThird, smeAddManager);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), 19018u);
    EXPECT_EQ(sent[0].Plain.size(), 30u);
    EXPECT_EQ(sent[0].Reader().U32(26), kThird);
}

// ---- the management window's member operations -----------------------------------------------

TEST_F(RoomCommands, AThirdViceOwnerIsRefusedBeforeAnyRightIsTested) {
    // Two vice owners fill the places. The own user has no right yet either, so the tip about full
    // places shows that the count is tested first.
    view_.ViceOwners = {71, 72};
    Commands().RoomMngOperate(51, "5000");
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 副房主已满，添加失败"));

    // With one place free the same call gets as far as the right and is refused there.
    view_.ViceOwners = {71};
    Commands().RoomMngOperate(51, "5000");
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 您没有添加或者删除副房主的权限！"));

    // Both steps prepare the permitted case: the flag is granted and the level id is set to 3.
    Grant(Own(), RankFlag::ChangeSettings);
    Own().Level().SetId(3);
    Commands().RoomMngOperate(51, "5000");
    Commands().RoomMngOperate(51, "71");  // already a vice owner
    // Two calls but one packet: 71 is already in the list, so only the request for 5000 goes out.
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), 80015u);
    ASSERT_EQ(sent[0].Plain.size(), 32u);
    EXPECT_EQ(sent[0].Reader().U16(26), 1);
    EXPECT_EQ(sent[0].Reader().U32(28), 5000u);
}

struct OperateCase {
    const char* name;
    int operation;
    std::string text;
    // Whether the own level is put into the four rank sets that the loop writes before the call.
    bool withRight;
    std::uint32_t code;  // 0 = nothing sent
    // The single view line expected; empty means that no line may appear.
    std::string line;
};

// In the operation number the tens choose the list and the units the action, 1 to add and 2 to
// remove: 21 adds a black IP and 32 removes a manager. Removals change the shown list at once,
// whereas adding a black user or a manager shows no line yet. For black users that line comes with
// the result packet 80013.
TEST_F(RoomCommands, ManagementOperationsSendTheirCommandOnlyWithTheirRight) {
    const std::vector<OperateCase> cases{
        {"add black user needs nothing", 11, "5000", false, 80006, ""},
        {"remove black user", 12, "5000", true, 80006, "list- blackuser"},
        {"remove black user refused", 12, "5000", false, 0,
         "tip 1 0 您没有删除黑名单的权限，操作失败！"},
        {"add black IP", 21, "10.1.2.3", true, 80009, "list+ blackip 10.1.2.3 "},
        {"remove black IP refused", 22, "10.1.2.3", false, 0,
         "tip 1 0 您没有黑用户IP的权限，操作失败！"},
        {"add manager", 31, "5000", true, 80012, ""},
        {"add manager refused", 31, "5000", false, 0, "tip 1 0 您没有添加管理员的权限，操作失败！"},
        {"remove manager", 32, "5000", true, 80012, "list- manager"},
        {"remove manager refused", 32, "5000", false, 0,
         "tip 1 0 您没有删除管理员权限，操作失败！"},
        {"remove temporary manager", 42, "5000", true, 80027, "list- tempmanager"},
        {"remove temporary manager refused silently", 42, "5000", false, 0, ""},
        {"remove vice owner", 52, "5000", false, 80015, "vice- 5000"},
        {"the own id is ignored", 11, std::to_string(kOwnID), true, 0, ""},
        {"not a number", 11, "50a", true, 0, ""},
    };
    for (const OperateCase& c : cases) {
        TUserInfo_Chat& self = Own();
        // The sets are written for each row, with empty bits where the right is missing, so that a
        // right granted for one row cannot carry over into the next.
        for (RankSet set : {RankSet::RemoveBlackUsers, RankSet::BlackIP, RankSet::Managers,
                            RankSet::TempManagers}) {
            TRightSet bits;
            if (c.withRight) bits.Set(self.Level().Id());
            self.Level().SetSet(set, bits);
        }
        Commands().RoomMngOperate(c.operation, c.text);
        const auto sent = Sent();
        if (c.code == 0) {
            // Reached by refused operations and also by the own id and by text that is not wholly
            // a number, such as 50a. Those two are dropped without a tip.
            EXPECT_TRUE(sent.empty()) << c.name;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0].Code(), c.code) << c.name;
        }
        const auto lines = Lines();
        // An empty expectation is compared with an empty list, so a silent refusal that began to
        // show a tip would fail.
        EXPECT_EQ(lines,
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
            << c.name;
    }
}

TEST_F(RoomCommands, MemberOperationLayouts) {
    Grant(Own(), RankSet::BlackIP);
    Grant(Own(), RankSet::TempManagers);
    Commands().RoomMngOperate(11, "5000");
    Commands().RoomMngOperate(22, "192.168.100.200");
    Commands().RoomMngOperate(42, "6000");
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    // For black users the operation comes first: a word at 26, 1 for adding, then the id at 28,
    // which makes 32 bytes.
    EXPECT_EQ(sent[0].Plain.size(), 32u);
    EXPECT_EQ(sent[0].Reader().U16(26), 1);
    EXPECT_EQ(sent[0].Reader().U32(28), 5000u);
    // An IP takes a length byte and 15 characters at 28, so 28 + 16 = 44 bytes. The address used
    // here has the full 15 characters.
    EXPECT_EQ(sent[1].Plain.size(), 44u);
    EXPECT_EQ(sent[1].Reader().U16(26), 2);
    EXPECT_EQ(sent[1].Reader().ShortString(28, 15), "192.168.100.200");
    // Same size as the black user packet but in reverse order: the id at 26 and the operation at
    // 30. A shared writer for the two would put the fields in the wrong places.
    EXPECT_EQ(sent[2].Plain.size(), 32u);
    EXPECT_EQ(sent[2].Reader().U32(26), 6000u);
    EXPECT_EQ(sent[2].Reader().U16(30), 2);
}

struct BlackResultCase {
    std::int16_t result;
    std::vector<std::string> lines;
};

TEST_F(RoomCommands, BlackUserResultsHaveTheirTips) {
    // The row for result 0 expects a new list entry, so the management window is set as open here.
    view_.MngOpen = true;
    // The result is signed. 0 reports a user added and 3 one removed, 2 shows nothing, and the
    // others show an error. For -2 the tip names the id from the packet, not the name.
    const std::vector<BlackResultCase> cases{
        {-2, {"tip 0 0 被操作用户5000是游客，不能被黑用户！"}},
        {-1, {"tip 0 0 你的权限不够，操作失败！"}},
        {0, {"list+ blackuser 5000 老王", "tip 0 0 老王被你加为黑名单！"}},
        {1, {"tip 0 0 用户不存在！"}},
        {2, {}},
        {3, {"tip 0 0 老王被你取消黑名单！"}},
    };
    for (const BlackResultCase& c : cases) {
        // The name starts at 32 with its length byte, so 33 + 30 bytes hold the longest one.
        Receive(
            Incoming(80013, 33 + 30).I16(26, c.result).U32(28, 5000).ShortString(32, "老王", 30));
        EXPECT_EQ(Lines(), c.lines) << c.result;
    }
}

// ---- the microphone queue --------------------------------------------------------------------

TEST_F(RoomCommands, AQueueMoveIsRebuiltFromThePacketsList) {
    // The members start in the order 5001, 5002, 5003, which the packet then replaces.
    for (std::uint32_t id : {5001u, 5002u, 5003u}) {
        TUserInfo_Chat& m = AddMember(id, "m" + std::to_string(id));
        m.SetMicType(mt_SetterMic);
    }
    AddMember(kOther, "老王");
    // 5003 moved to the top; the list claims four entries but carries three.
    Receive(Incoming(8035, 40 + 8 * 3)
                .U32(8, kOther)
                .U32(23, 2)
                .U32(27, 5003)
                .U32(31, 0)
                .U8(35, 0)
                .U32(36, 4)
                .U32(40, 5003)
                .U32(48, 5001)
                .U32(56, 5002));
    // The count of 4 must not be trusted over the length: of 40 + 24 bytes, 24 / 8 = 3 entries are
    // really there. The queue takes those three in the order of the packet.
    EXPECT_THAT(view_.Queue, ElementsAre(5003u, 5001u, 5002u));
    // Places count from 0, so the member moved to the top has place 0 and the last of three has 2.
    EXPECT_EQ(Ctx().Members.Find(5003)->QueuePlace(), 0);
    EXPECT_EQ(Ctx().Members.Find(5002)->QueuePlace(), 2);
    EXPECT_EQ(view_.With("tip").back(), "tip 2 1 用户" + LinkOf(kOther, "老王") + "调整麦序成功！");
}

TEST_F(RoomCommands, QueueMovesStopAtTheEndsOfTheQueue) {
    Grant(Own(), RankFlag::ArrangeQueue);
    for (std::uint32_t id : {5001u, 5002u, 5003u}) {
        AddMember(id, "m").SetMicType(mt_SetterMic);
    }
    // The menu is opened in queue mode with place 2, the last of three.
    ASSERT_TRUE(Commands().OpenMemberMenu(5003, true, 2));
    // Items are picked by their caption, so these texts must match the menu exactly. Both downward
    // moves have nowhere to go from the last place and send nothing.
    Commands().QueueMenuClick(5003, "向下");
    Commands().QueueMenuClick(5003, "顶级向下");
    EXPECT_TRUE(Sent().empty());
    Commands().QueueMenuClick(5003, "向上");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), 30035u);
    ASSERT_EQ(sent[0].Plain.size(), 40u);
    // The packet carries the member at 31, his present place at 35 and the kind of move at 39,
    // here 1 for one step up.
    EXPECT_EQ(sent[0].Reader().U32(31), 5003u);
    EXPECT_EQ(sent[0].Reader().U32(35), 2u);
    EXPECT_EQ(sent[0].Reader().U8(39), 1);

    // The mirrored case: from place 0 neither upward move may send a packet.
    ASSERT_TRUE(Commands().OpenMemberMenu(5001, true, 0));
    Commands().QueueMenuClick(5001, "顶级向上");
    Commands().QueueMenuClick(5001, "向上");
    EXPECT_TRUE(Sent().empty());
}

// ---- recording -------------------------------------------------------------------------------

struct RecordCase {
    // 0 accepts without asking, 1 asks the user and 2 refuses without asking.
    int policy;
    // The reply the view would give to the question. It is set against the expected outcome for
    // policies 0 and 2, to show that they do not use it.
    bool answer;
    bool asked;
    std::uint8_t accepted;
};

TEST_F(RoomCommands, RecordRequestsAreAnsweredByTheRecordingPolicy) {
    AddMember(kOther, "老王");
    // The answer reports the own microphone type at offset 20, so it gets a value that can be
    // recognised.
    Own().SetMicType(mt_PubMic);
    const std::vector<RecordCase> cases{
        {0, false, false, 1}, {1, true, true, 1}, {1, false, true, 0}, {2, true, false, 0}};
    for (const RecordCase& c : cases) {
        view_.Policy = c.policy;
        view_.Answer = c.answer;
        // As the requester wrote it: his id in the header, the own id as the member to record.
        Receive(Incoming(81014, 30).U32(8, kOther).U32(12, kRoomID).U32(26, kOwnID));
        EXPECT_EQ(view_.With("yesno").size(), c.asked ? 1u : 0u) << c.policy;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // The whole plain packet is compared, so the bytes not set below, 16 to 19, must be zero.
        std::vector<std::uint8_t> expected(26, 0);
        const auto put = [&expected](std::size_t at, std::uint32_t v) {
            // Writes the number with its low byte first: 81015, hex 13C77, becomes 77 3C 01 00.
            for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        put(0, 824156);
        put(4, 81015);
        put(8, kOwnID);
        put(12, kRoomID);
        expected[20] = mt_PubMic;
        // The requester goes to offset 21, while offset 8 now holds the own id as the one who
        // answers.
        put(21, kOther);
        expected[25] = c.accepted;
        EXPECT_EQ(sent[0].Plain, expected) << c.policy;
        // Drops the question of this row, so that the count of yesno lines starts from zero in the
        // next.
        Lines();
    }
}

TEST_F(RoomCommands, RecordAnswersAreShownToTheRequester) {
    AddMember(kOther, "老王");
    Receive(Incoming(81015, 26).U32(8, kOwnID).U8(20, 1).U32(21, kOther).U8(25, 1));
    Receive(Incoming(81015, 26).U32(8, kOwnID).U8(20, 1).U32(21, kOther).U8(25, 0));
    // This answer names another requester at offset 8, so it must leave no line; the two expected
    // below belong to the first two packets.
    Receive(Incoming(81015, 26).U32(8, kThird).U8(20, 1).U32(21, kOther).U8(25, 0));
    EXPECT_THAT(Lines(),
                ElementsAre("system 2 0 提示:用户" + LinkOf(kOther, "老王") +
                                "同意你的录制视频请求，视频已经开始录制！",
                            "tip 0 0 用户" + LinkOf(kOther, "老王") + "拒绝你的录制视频请求！"));
}

// ---- vice owners, balances, seal, bookmark, switches -----------------------------------------

TEST_F(RoomCommands, ViceOwnerNoticesGiveTheRoleAndTellTheOperator) {
    AddMember(kOther, "老王");
    TUserInfo_Chat record = MakeUser(kOther, "老王");
    record.Role().SetName("副房主");
    // Offset 897 stays 0 here, so the packet is taken as a refusal. Its text at 899 is shown
    // without the tags.
    Receive(Incoming(9099, 950).ShortString(899, "<b>不行</b>", 50));
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 不行"));

    // 1 at offset 897 appoints the member whose record starts at 16. He gets role 12 and the role
    // name from that record, and the tip appears because the operator at offset 8 is the own user.
    Receive(Incoming(9099, 950).U32(8, kOwnID).Bytes(16, record.Bytes).U8(897, 1));
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Id(), 12);
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Name(), "副房主");
    EXPECT_THAT(view_.ViceOwners, ElementsAre(kOther));
    EXPECT_EQ(view_.With("tip").back(), "tip 1 0 老王被你加为本房副房主");
    // Empties the view, so that the tip of the appointment is not counted against the removal
    // below.
    Lines();

    // 2 takes the role away again. The operator is someone else this time, so the role changes
    // without a tip.
    Receive(Incoming(9099, 950).U32(8, kThird).Bytes(16, record.Bytes).U8(897, 2));
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Id(), 0);
    EXPECT_TRUE(view_.With("tip").empty());
}

TEST_F(RoomCommands, CreditedCoinsAddToTheOwnBalance) {
    Own().SetCoins(100);
    // Only this packet counts: 100 + 50 = 150. The next has a negative amount and the last is for
    // another member, so neither changes the balance or shows a money line.
    Receive(Incoming(20221, 30).U32(8, kOwnID).I32(26, 50));
    Receive(Incoming(20221, 30).U32(8, kOwnID).I32(26, -20));
    Receive(Incoming(20221, 30).U32(8, kOther).I32(26, 20));
    EXPECT_EQ(Own().Coins(), 150u);
    EXPECT_THAT(Lines(), ElementsAre("money 150"));
}

TEST_F(RoomCommands, SealingTheRoomNeedsItsRightAndAConfirmation) {
    // Without the right the tip comes at once and no question is asked.
    Commands().OnSealRoom();
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 您没有查封房间的权限！"));
    Grant(Own(), RankFlag::SealRoom);
    // With the right but a refused confirmation, nothing may be sent.
    view_.Answer = false;
    Commands().OnSealRoom();
    EXPECT_TRUE(Sent().empty());
    view_.Answer = true;
    Commands().OnSealRoom();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), 80021u);
    EXPECT_EQ(sent[0].Plain.size(), 26u);
    EXPECT_EQ(sent[0].Reader().U32(20), 0u);
    EXPECT_EQ(sent[0].Reader().U16(24), 0u);
    // Clears the lines of the two confirmations before the result boxes are compared.
    Lines();
    // 5 stands for a result without a text of its own: the box still opens, with an empty message.
    for (std::int32_t result : {-2, -1, 0, 5}) Receive(Incoming(80022, 20).I32(16, result));
    EXPECT_THAT(Lines(), ElementsAre("box 查封房间 查封房间失败！", "box 查封房间 您的权限不够！",
                                     "box 查封房间 查封房间成功！", "box 查封房间 "));
}

TEST_F(RoomCommands, BookmarkAndDisplaySwitches) {
    Commands().OnCollectRoom();
    EXPECT_THAT(SentCodes(), ElementsAre(19019u));
    // At offset 16, 0 means that the bookmark was saved and 1 that it failed.
    Receive(Incoming(19020, 20).U32(12, kRoomID).U32(16, 0));
    Receive(Incoming(19020, 20).U32(12, kRoomID).U32(16, 1));
    // Each switch passes its flag on unchanged, true giving on and false off. The values are mixed
    // so that swapped or fixed ones show up.
    Commands().SetForbidPubView(false);
    Commands().SetForbidPriView(true);
    Commands().SetForbidPubMsg(true);
    Commands().SetForbidGiftMsg(false);
    Commands().SetForbidInOutmsg(true);
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 收藏房间205成功！", "tip 1 0 收藏房间205失败！",
                                     "pubscroll off", "priscroll on", "nochat on", "nogifts off",
                                     "nocomeandout on"));
}

TEST_F(RoomCommands, TemporaryManagerRemovalNamesBothSides) {
    // He starts with role 14, so that the reset to 0 below is a real change.
    AddMember(kOther, "老王", 15, 14);
    Receive(Incoming(8028, 86)
                .U32(8, kThird)
                .ShortString(16, "阿三", 30)
                .U32(47, kOther)
                .ShortString(55, "老王", 30));
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Id(), 0);
    // The third member was never added to the room, so his link has to be built from the id and
    // name in the packet.
    EXPECT_THAT(Lines(), ElementsAre("tip 1 1 " + LinkOf(kOther, "老王") + "被" +
                                     LinkOf(kThird, "阿三") + "取消临时管理员身份！"));
}

}  // namespace
}  // namespace kal::room::test
