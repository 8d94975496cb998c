// The members and chat handlers on a fake clock: the room server is played by handing packets
// to the receive path; the window is a recording fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "chatroom/room/LanguageRes.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomMics.h"
#include "messenger/core/UserRecord.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "tests/chatroom/room/RoomRig.h"

namespace kal::room::test {
namespace {

// Adds the calls of the members area to the recording view. Each void override appends to the same
// log as the base's own lines, so a test that compares the whole log also checks the order of
// calls and that no further call was made.
class MembersView : public RecordingRoomView {
public:
    void RepaintUserTree() override { Log("repaint"); }
    void LocateUser(std::uint32_t id) override { Log("locate " + std::to_string(id)); }
    void SelectUserInTrees(std::uint32_t id) override { Log("select " + std::to_string(id)); }
    // Answers from Active, which a test sets to false to have a line addressed to the own user
    // flash the window.
    bool IsWindowActive() const override { return Active; }
    void FlashWindow() override { Log("flash"); }
    void ShowUserInfo(const TUserRecord& user) override {
        Profiles.push_back(user);
        Log("profile " + std::to_string(user.UserID));
    }

    bool Active = true;
    std::vector<TUserRecord> Profiles;
};

// A 20121 packet holding the records.
RoomPacket MemberList(const std::vector<TUserInfo_Chat>& members) {
    // The count is a U32 at 20 and the records follow from 24, 881 bytes apart: two records start
    // at 24 and 905 and make a packet of 1786 bytes.
    RoomPacketWriter w = Incoming(TRoomMembers::kMemberList, 24 + 881 * members.size());
    w.U32(20, static_cast<std::uint32_t>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) w.Bytes(24 + 881 * i, members[i].Bytes);
    return w.Take();
}

// The one record starts at 20, so the packet is 20 + 881 = 901 bytes long. The ID stands twice, at
// 8 and inside the record, and both are taken from the same member here.
RoomPacket Entered(const TUserInfo_Chat& member) {
    return Incoming(TRoomMembers::kMemberEntered, 901)
        .U32(8, member.UserID())
        .Bytes(20, member.Bytes)
        .Take();
}

// The ID at 8 is the last field, which gives the length of 12.
RoomPacket Left(std::uint32_t id) {
    return Incoming(TRoomMembers::kMemberLeft, 12).U32(8, id).Take();
}

class RoomMembersTest : public BasicRoomRig<MembersView> {
protected:
    static constexpr std::uint32_t kAnn = 20002, kBob = 20003, kCat = 20004;

    RoomMembersTest() {
        // Builds the room with the members area alone, so the logs hold no lines or packets of the
        // gift and microphone areas.
        Make([](TRoomContext& ctx, TRoomView& view) {
            std::vector<std::unique_ptr<TRoomArea>> areas;
            auto members = std::make_unique<TRoomMembers>(ctx, view);
            // The raw pointer is taken before the unique_ptr is moved into the vector. The move
            // hands over ownership but leaves the object where it is, so the pointer stays good as
            // long as the area lives.
            ctx.MembersArea = members.get();
            // A fixed time lets chat lines and whole packets be compared byte for byte.
            members->TimeText = [] { return std::string("9:05:07"); };
            areas.push_back(std::move(members));
            return areas;
        });
    }

    TRoomMembers& Members() { return *Ctx().MembersArea; }

    // In the room with the own user and Ann, Bob and Cat listed.
    void EnterWithMembers() {
        // A failed ASSERT returns from this helper only, not from the test that called it; it also
        // requires the helper to return void.
        ASSERT_TRUE(Enter());
        Join();
        Receive(MemberList(
            {self_, MakeUser(kAnn, "Ann"), MakeUser(kBob, "Bob"), MakeUser(kCat, "Cat")}));
        // Entering, joining and the list leave packets and lines of their own. Both logs are
        // emptied so that a test sees just what it caused itself.
        channel_.Take();
        view_.Take();
    }

    // Picks the packets of one code without emptying the log. A second call counts the earlier
    // packets again unless channel_.Take() came between.
    std::vector<SentRoomPacket> SentWith(std::uint32_t code) {
        std::vector<SentRoomPacket> out;
        for (const auto& p : channel_.Sent) {
            if (p.Code() == code) out.push_back(p);
        }
        return out;
    }
};

TEST_F(RoomMembersTest, MemberListListsEveryoneAndAsksForTheMicrophoneDataOfThePublicSpeaker) {
    ASSERT_TRUE(Enter());
    // Values of the test's own, which must come back at 24 and 28 of the microphone request below.
    Join(0x0A0B0C0D, 0x0E0F);
    channel_.Take();
    TUserInfo_Chat speaker = MakeUser(kAnn, "Ann");
    speaker.SetMicType(mt_PubMic);
    TUserInfo_Chat hidden = MakeUser(kBob, "Bob");
    hidden.SetHidden(true);
    Receive(MemberList({speaker, hidden, MakeUser(kCat, "Cat")}));

    EXPECT_TRUE(Ctx().Members.Exists(kAnn));
    EXPECT_TRUE(Ctx().Members.Exists(kBob));
    EXPECT_TRUE(Ctx().Members.Exists(kCat));
    // Of the three members just Ann has mt_PubMic, so one request goes out and carries her ID at
    // 20. Bob is hidden but still gets into the member list: hiding concerns what is displayed,
    // not what is kept.
    const auto asks = SentWith(TRoomMembers::kMicDataRequest);
    ASSERT_EQ(asks.size(), 1u);
    RoomPacket expected = Incoming(20120, 30)
                              .U32(8, kOwnID)
                              .U32(12, kRoomID)
                              .U32(16, self_.LoginValue())
                              .U32(20, kAnn)
                              .U32(24, 0x0A0B0C0D)
                              .U16(28, 0x0E0F)
                              .Take();
    EXPECT_EQ(asks[0].Plain, expected);
    // One repaint for the whole packet, not one for each of the three records.
    EXPECT_EQ(view_.With("repaint").size(), 1u);
}

TEST_F(RoomMembersTest, MemberListCountIsClampedToTheRecordsThatArrived) {
    ASSERT_TRUE(Enter());
    Join();
    RoomPacket list = MemberList({MakeUser(kAnn, "Ann"), MakeUser(kBob, "Bob")});
    // Overwrites the low byte of the little-endian count, which turns 2 into 200.
    list[20] = 200;               // claims 200 records
    // Leaves 1405 bytes. After the 24 of the header 1381 remain, which hold one whole record of
    // 881 and 500 bytes of Bob's; a record cut short must not be listed.
    list.resize(24 + 881 + 500);  // one whole record and part of the next
    Receive(list);
    EXPECT_TRUE(Ctx().Members.Exists(kAnn));
    EXPECT_FALSE(Ctx().Members.Exists(kBob));
}

TEST_F(RoomMembersTest, NicknamesLoseAngleBracketsAndWhatFollowsALineBreak) {
    ASSERT_TRUE(Enter());
    Join();
    // The brackets go and the rest of the tags stays as plain text, while everything from the line
    // break on is dropped: "<b>Ann</b>" becomes "bAnn/b" and the x is lost. The list and the
    // arrival packet must clean names alike, so both paths are tried.
    Receive(MemberList({MakeUser(kAnn, "<b>Ann</b>\r\nx")}));
    EXPECT_EQ(Ctx().Members.Find(kAnn)->NickName(), "bAnn/b");
    Receive(Entered(MakeUser(kBob, "Bob>\r\n<script>")));
    EXPECT_EQ(Ctx().Members.Find(kBob)->NickName(), "Bob");
}

TEST_F(RoomMembersTest, AMemberListUpdatesListedMembersInPlaceAndAnArrivalDoesNot) {
    ASSERT_TRUE(Enter());
    Join();
    TUserInfo_Chat ann = MakeUser(kAnn, "Ann");
    Receive(MemberList({ann}));
    // The pointer is kept across the next two packets on purpose. The second list must write into
    // the same record, since a replaced one would leave code that holds such a pointer with a
    // stale address.
    const TUserInfo_Chat* listed = Ctx().Members.Find(kAnn);
    ann.SetCoins(9);
    Receive(MemberList({ann}));
    EXPECT_EQ(Ctx().Members.Find(kAnn), listed);
    EXPECT_EQ(listed->Coins(), 9u);
    ann.SetCoins(11);
    // An arrival for an ID already listed leaves the stored record alone: the coins stay at 9
    // although the packet says 11.
    Receive(Entered(ann));
    EXPECT_EQ(listed->Coins(), 9u);
}

TEST_F(RoomMembersTest, WelcomeLinesFollowTheLevelTemplates) {
    // The names and the welcome templates are parallel lists: the level's name is looked up in the
    // first, and the template at the same index is used.
    levels_.LevelNames = {"金卡会员"};
    levels_.Welcomes = {"<FONT>%s</FONT>"};
    self_.Level().SetName("金卡会员");
    self_.Level().SetWelcome("贵宾");
    ASSERT_TRUE(Enter());
    Join();
    TUserInfo_Chat gold = MakeUser(kAnn, "Ann");
    gold.Level().SetName("金卡会员");
    gold.Level().SetWelcome("<i>VIP</i>");
    TUserInfo_Chat plain = MakeUser(kBob, "Bob");  // a level the settings do not list
    view_.Take();
    // The three records take three paths. The own user gets the template line, Ann's listed level
    // gives an "atroom" line with her welcome text as it came, and Bob gives nothing. A list never
    // announces its members as arrivals, hence no "enter" line.
    Receive(MemberList({self_, gold, plain}));
    EXPECT_EQ(view_.With("html"),
              std::vector<std::string>{"html 0  <FONT>[提示]:您是贵宾 欢迎进入本房间！</FONT>"});
    EXPECT_EQ(view_.With("atroom"), std::vector<std::string>{"atroom 20002 Ann <i>VIP</i>"});
    EXPECT_TRUE(view_.With("enter").empty());

    view_.Take();
    // The name is changed twice on its way to the page: the brackets are stripped when the record
    // is stored, giving "Cat&Co", and the ampersand is escaped when the HTML is built, giving
    // "Cat&amp;Co".
    TUserInfo_Chat newcomer = MakeUser(kCat, "<Cat&Co>");
    newcomer.Level().SetName("金卡会员");
    Receive(Entered(newcomer));
    // Dan's level has no template, so his arrival falls back to the plain "enter" line and adds no
    // HTML line.
    Receive(Entered(MakeUser(20005, "Dan")));
    const auto html = view_.With("html");
    ASSERT_EQ(html.size(), 1u);
    EXPECT_EQ(html[0],
              "html 1 link[20004] <FONT>[提示]: 欢迎  Cat&amp;Co<a href=\"link[20004]\">[20004]</a>"
              " 进入本房间</FONT>");
    EXPECT_EQ(view_.With("enter"), std::vector<std::string>{"enter 20005 Dan"});
}

TEST_F(RoomMembersTest, WelcomeTemplatesOfOtherShapesGetTheLevelPictureAndTheMember) {
    const char* installed = std::getenv("KAL_TEST_BIN_DIR");
    // An unset variable fails the test here; building a std::string from a null pointer below
    // would be undefined.
    ASSERT_NE(installed, nullptr);
    // The slash has to be there, because the expected picture path continues directly with
    // "Picture/Rate/".
    levels_.ProgramDir = std::string(installed) + "/";
    levels_.LevelNames = {"金卡会员", "银卡会员"};
    // Two further shapes. The default template is filled with picture, welcome text, member and
    // ID. The one with "%d %s" is not filled at all: the expected line for Bob has no <B> and uses
    // a fixed wording instead.
    levels_.Welcomes = {std::string(TkalTypeCFG::kDefaultWelcome), "<B>%d %s</B>"};
    ASSERT_TRUE(Enter());
    Join();
    view_.Take();
    TUserInfo_Chat gold = MakeUser(kAnn, "A&nn");
    gold.Level().SetName("金卡会员");
    // The trailing bracket shows that the welcome text is escaped in this line; it must arrive as
    // "&lt;".
    gold.Level().SetWelcome("贵宾<");
    TUserInfo_Chat silver = MakeUser(kBob, "Bob");
    silver.Level().SetName("银卡会员");
    Receive(Entered(gold));
    Receive(Entered(silver));

    const std::string picture = "<img src=\"" + levels_.ProgramDir + "Picture/Rate/金卡会员.gif\">";
    const std::string member = "A&amp;nn<a href=\"link[20002]\">[20002]</a>";
    const std::string line =
        "[提示]: <img src=\"" + levels_.ProgramDir +
        "Picture/Rate/银卡会员.gif\">欢迎  Bob<a href=\"link[20003]\">[20003]</a> 进入本房间";
    // The whole log is compared, so each arrival must write its line first and ask for the repaint
    // after it.
    EXPECT_EQ(view_.Take(),
              (std::vector<std::string>{
                  "html 1 link[20002] <FONT STYLE=\"font: 10pt 黑体; color:red\"><b>【系统】: " +
                      picture + "欢迎 贵宾&lt; " + member + "(20002) 进入房间<b></FONT>",
                  "repaint", "html 1 link[20003] " + line, "repaint"}));
}

TEST_F(RoomMembersTest, HiddenMembersComeAndGoUnseenUnlessTheViewerMaySeeThem) {
    EnterWithMembers();
    TUserInfo_Chat hidden = MakeUser(20005, "Eve", 3);
    // Hidden and of level 3, while the viewer has no right yet to see that level. Neither coming
    // nor going may be shown, but the member must still be taken out of the list.
    hidden.SetHidden(true);
    Receive(Entered(hidden));
    Receive(Left(20005));
    EXPECT_TRUE(view_.With("enter").empty());
    EXPECT_TRUE(view_.With("exit").empty());
    EXPECT_FALSE(Ctx().Members.Exists(20005));

    TRightSet seesLevel3;
    seesLevel3.Set(3);
    // With 3 in the viewer's SeeHidden set the same two packets now give both lines. The right is
    // looked up when each packet arrives, so a change takes effect without entering again.
    Ctx().OwnUser().Level().SetSet(RankSet::SeeHidden, seesLevel3);
    Receive(Entered(hidden));
    Receive(Left(20005));
    EXPECT_EQ(view_.With("enter"), std::vector<std::string>{"enter 20005 Eve"});
    EXPECT_EQ(view_.With("exit"), std::vector<std::string>{"exit 20005 Eve"});
}

TEST_F(RoomMembersTest, OwnEntryNoticeIsIgnored) {
    EnterWithMembers();
    TUserInfo_Chat me = self_;
    // A different name in the packet makes an overwritten own record visible. The log must stay
    // empty too, so the notice does not even cause a repaint.
    me.SetNickName("改名");
    Receive(Entered(me));
    EXPECT_EQ(Ctx().Members.Find(kOwnID)->NickName(), "小明");
    EXPECT_TRUE(view_.Lines.empty());
}

TEST_F(RoomMembersTest, LeavingTakesTheMemberOutOfTheListTheTargetsAndTheBlockedAndTellsTheOthers) {
    EnterWithMembers();
    std::vector<std::uint32_t> told;
    // The handlers are how other parts of the room learn that a member left; the one added here
    // just notes the ID it is given.
    Members().MemberLeftHandlers.push_back([&](std::uint32_t id) { told.push_back(id); });
    Members().ToggleTextBlocked(kBob);
    Receive(Left(kBob));
    EXPECT_FALSE(Ctx().Members.Exists(kBob));
    EXPECT_FALSE(Members().IsTextBlocked(kBob));
    // The exit line needs the nickname, so it has to be made while the member's record can still
    // be read. The targets are cleaned after it.
    EXPECT_EQ(view_.Take(), (std::vector<std::string>{"exit 20003 Bob", "target- 20003"}));
    EXPECT_EQ(told, std::vector<std::uint32_t>{kBob});

    Receive(Left(kBob));  // gone already: no line, nothing to take out
    EXPECT_EQ(view_.Take(), std::vector<std::string>{"target- 20003"});
}

// The room with every area, as the window makes it.
class RoomMembersWithAllAreasTest : public BasicRoomRig<MembersView> {};

TEST_F(RoomMembersWithAllAreasTest, ALeavingMembersGiftLinesLeaveTheQueue) {
    room_.SetGiftShowInterval(3600000);  // nothing is shown while the test looks at the queue
    ASSERT_TRUE(Enter());
    Join();
    // Declared again because this fixture derives from the rig and not from RoomMembersTest, where
    // the same constants live.
    constexpr std::uint32_t kAnn = 20002, kBob = 20003, kCat = 20004;
    Receive(MemberList({MakeUser(kAnn, "Ann"), MakeUser(kBob, "Bob"), MakeUser(kCat, "Cat")}));
    // Giver at 8 and receiver at 16 are the two fields this test tells the notices apart by.
    auto notice = [](std::uint32_t giver, std::uint32_t receiver) {
        return Incoming(9083, 140).U32(8, giver).U32(16, receiver).U32(82, 101).U32(90, 5).Take();
    };
    Receive(notice(kAnn, kBob));
    Receive(notice(kCat, kAnn));
    Receive(notice(kCat, kBob));
    ASSERT_NE(Ctx().GiftsArea, nullptr);
    ASSERT_EQ(Ctx().GiftsArea->ShowQueue().size(), 3u);

    // Ann gives in the first notice and receives in the second, so both must go. Cat to Bob has
    // her at neither end and stays, which takes the queue from 3 to 1.
    Receive(Left(kAnn));
    ASSERT_EQ(Ctx().GiftsArea->ShowQueue().size(), 1u);
    EXPECT_EQ(Ctx().GiftsArea->ShowQueue()[0].GiverID, kCat);
    EXPECT_EQ(Ctx().GiftsArea->ShowQueue()[0].ReceiverID, kBob);
    EXPECT_FALSE(Ctx().Members.Exists(kAnn));
}

// The viewer's audio and video blocks of a member end when he leaves the room: he comes back
// heard and seen; another member's blocks stay.
TEST_F(RoomMembersWithAllAreasTest, AMemberWhoLeavesTheRoomLeavesTheBlockedLists) {
    ASSERT_TRUE(Enter());
    Join();
    constexpr std::uint32_t kAnn = 20002, kBob = 20003;
    Receive(MemberList({MakeUser(kAnn, "Ann"), MakeUser(kBob, "Bob")}));
    ASSERT_NE(Ctx().MicsArea, nullptr);
    TRoomMics& mics = *Ctx().MicsArea;
    for (const std::uint32_t id : {kAnn, kBob}) {
        mics.SwitchMemberAudio(id);
        mics.SwitchMemberVideo(id);
        // Without this check the later "not blocked" results would also hold if the switches had
        // done nothing.
        ASSERT_TRUE(mics.AudioBlocked(id) && mics.VideoBlocked(id)) << id;
    }
    Receive(Left(kAnn));
    EXPECT_FALSE(mics.AudioBlocked(kAnn));
    EXPECT_FALSE(mics.VideoBlocked(kAnn));
    EXPECT_TRUE(mics.AudioBlocked(kBob));
    EXPECT_TRUE(mics.VideoBlocked(kBob));
    // The same ID comes back, so a block kept anywhere under that ID would show up here.
    Receive(Entered(MakeUser(kAnn, "Ann")));
    ASSERT_TRUE(Ctx().Members.Exists(kAnn));
    EXPECT_FALSE(mics.AudioBlocked(kAnn)) << "back in the room, he is heard";
    EXPECT_FALSE(mics.VideoBlocked(kAnn));
}

// One row of the table below: a packet to receive and the single line it may produce. A Target of
// 0 means everybody.
struct ChatCase {
    const char* Name;
    std::uint32_t Code;
    std::uint32_t Sender;
    std::uint32_t Target;
    bool Whisper;
    // Applies to its own row only; the loop takes the block off again before the next one.
    bool SenderBlocked;
    const char* Shown;  // the expected line, or "" for none
};

// A line is shown if its sender is listed, not blocked and not the own user, and its target is 0
// or listed. Anything addressed to the own user goes to the private pane, even when sent publicly;
// a whisper between others is dropped. Code 19014 is shown only when the own user is the target.
TEST_F(RoomMembersTest, ChatMessagesShowOnlyWhatTheViewerMaySee) {
    constexpr std::uint32_t kOwn = kOwnID, kGone = 30000;
    const ChatCase cases[] = {
        {"public between others", 9013, kAnn, kBob, false, false, "public 20002>20003 hi"},
        {"public to everybody", 9013, kAnn, 0, false, false, "public 20002>0 hi"},
        {"whisper between others", 9013, kAnn, kBob, true, false, ""},
        {"public from a blocked member", 9013, kAnn, kBob, false, true, ""},
        {"own message coming back", 9013, kOwn, kBob, false, false, ""},
        {"from an unknown sender", 9013, kGone, kBob, false, false, ""},
        {"to an unknown target", 9013, kAnn, kGone, false, false, ""},
        {"to me", 9013, kAnn, kOwn, false, false, "private 20002>10001 hi"},
        {"whisper to me", 9013, kAnn, kOwn, true, false, "private 20002>10001 hi"},
        {"to me from a blocked member", 9013, kAnn, kOwn, true, true, ""},
        {"private message to me", 19014, kBob, kOwn, true, false, "private 20003>10001 hi"},
        {"private message between others", 19014, kBob, kAnn, true, false, ""},
        {"private message from a blocked member", 19014, kBob, kOwn, true, true, ""},
        {"private message from an unknown sender", 19014, kGone, kOwn, true, false, ""},
    };
    EnterWithMembers();
    for (const ChatCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // This toggles and does not set, so each call needs its partner after the check. Otherwise
        // Ann would still be blocked when the row "to me" expects her line.
        if (c.SenderBlocked) Members().ToggleTextBlocked(c.Sender);
        Receive(Chat(c.Code, c.Sender, c.Target, c.Whisper, "hi"));
        // An empty Shown must become an empty vector. A vector holding one empty string would
        // never equal an empty log.
        const std::vector<std::string> expected =
            *c.Shown ? std::vector<std::string>{c.Shown} : std::vector<std::string>{};
        EXPECT_EQ(view_.Take(), expected);
        if (c.SenderBlocked) Members().ToggleTextBlocked(c.Sender);
    }
}

TEST_F(RoomMembersTest, ALineToMeFlashesTheTaskbarWhileTheWindowIsInactive) {
    EnterWithMembers();
    view_.Active = false;
    Receive(Chat(9013, kAnn, kOwnID, false, "hi"));
    // The window is still inactive, but a line between others must not flash it.
    Receive(Chat(9013, kAnn, kBob, false, "hi"));
    EXPECT_EQ(view_.Take(), (std::vector<std::string>{"private 20002>10001 hi", "flash",
                                                      "public 20002>20003 hi"}));
    const TChatLine& line = view_.Chats.front();
    EXPECT_EQ(line.SenderNick, "Ann");
    EXPECT_EQ(line.Time, "9:05:07");
    EXPECT_EQ(line.FontName, "宋体");
    EXPECT_EQ(line.FontSize, 10u);
    EXPECT_EQ(line.FontColor, 0xFFu);
}

TEST_F(RoomMembersTest, ChatTextLengthIsClampedToTheBytesReceived) {
    EnterWithMembers();
    RoomPacket p = Chat(9013, kAnn, kBob, false, "hello");
    // Bytes 57 and 58 are the text length. The five bytes that really arrived are what must be
    // shown.
    p[57] = 0xFF;
    p[58] = 0xFF;  // claims 65535 bytes
    Receive(p);
    EXPECT_EQ(view_.Take(), std::vector<std::string>{"public 20002>20003 hello"});
}

TEST_F(RoomMembersTest, PrivateMessageSwapStaysInsideThePacket) {
    EnterWithMembers();
    // The empty text makes the packet as short as this kind gets, so any access beyond the fixed
    // fields would leave it. A line without text is still shown.
    RoomPacket p = Chat(19014, kBob, kOwnID, true, "");
    Receive(p);  // at its minimum size: shown, the swap inside its bytes
    EXPECT_EQ(view_.Take(), std::vector<std::string>{"private 20003>10001 "});
}

TEST_F(RoomMembersTest, RefusedChatNamesTheReason) {
    EnterWithMembers();
    // Reasons 1 to 3 each have their own sentence. 4 and 0 have none and must stay silent, so five
    // packets give three lines.
    for (std::uint32_t reason : {1u, 2u, 3u, 4u, 0u}) {
        Receive(Incoming(TRoomMembers::kChatRefused, 24).U32(20, reason));
    }
    EXPECT_EQ(view_.Take(), (std::vector<std::string>{
                                "system 2 1 [提示]:用户等级小于本房间公聊最低用户等级,请升级会员！",
                                "system 2 1 [提示]:用户等级小于本房间私聊最低用户等级,请升级会员！",
                                "system 2 1 [提示]:巡管号码禁止聊天！"}));
}

// Fills price, font and styles with distinct fixed values, so that the byte comparison of the sent
// packet notices a field written to the wrong offset.
TChatToSend ChatTo(std::uint32_t sender, std::uint32_t target, std::string html,
                   bool whisper = false) {
    TChatToSend chat;
    chat.SenderID = sender;
    chat.TargetID = target;
    chat.Whisper = whisper;
    chat.Html = std::move(html);
    chat.TotalPrice = 12;
    chat.FontName = "黑体";
    chat.FontSize = 11;
    chat.FontColor = 0x0000FF;
    chat.FontStyles = 0b0101;
    return chat;
}

TEST_F(RoomMembersTest, SentChatLeavesAsAByteExact19012AndShowsInThePrivatePane) {
    // Bit 0 allows registered members public chat and bit 1 private chat; with both set the
    // permissions refuse nothing.
    room_.SetChatPermissions(0b11);
    EnterWithMembers();
    Members().OnSendChat(ChatTo(kOwnID, kAnn, "<B>你好</B>", true));

    // The packet carries GBK while the view gets the UTF-8 text. In GBK the two characters take 4
    // bytes, so the text is 3 + 4 + 4 = 11 bytes long and the packet 75 + 11 = 86. The length at
    // 71 counts these GBK bytes.
    const std::string text = Gbk::FromUtf8("<B>你好</B>");
    // A short string takes a length byte and its full capacity: the time at 30 with 8 ends before
    // 39, and the font name at 46 with 15 ends before 62. A shorter value does not move the fields
    // behind it.
    RoomPacket expected = Incoming(19012, 75 + text.size())
                              .U32(8, kOwnID)
                              .U32(12, kRoomID)
                              .U32(16, self_.LoginValue())
                              .U32(20, 0x01020304)
                              .U16(24, 0x0506)
                              .U32(26, kAnn)
                              .ShortString(30, "9:05:07", 8)
                              .U8(39, 1)
                              .U8(40, 0)
                              .U32(41, 12)
                              .ShortString(46, "黑体", 15)
                              .U32(62, 11)
                              .U32(66, 0x0000FF)
                              .U8(70, 0b0101)
                              .U32(71, static_cast<std::uint32_t>(text.size()))
                              .Bytes(75, text)
                              .Take();
    ASSERT_EQ(channel_.Sent.size(), 1u);
    EXPECT_EQ(channel_.Sent[0].Plain, expected);
    EXPECT_EQ(view_.Take(), std::vector<std::string>{"private 10001>20002 <B>你好</B>"});
}

TEST_F(RoomMembersTest, AutoReplyLeavesAsAWhisperAndNothingLeavesForAMemberWhoLeft) {
    room_.SetChatPermissions(0b11);
    EnterWithMembers();
    // Whisper is left false here. The 1 expected at 39 therefore comes from AutoReply alone, which
    // also sets the byte at 40.
    TChatToSend reply = ChatTo(kOwnID, kAnn, "busy");
    reply.AutoReply = true;
    Members().OnSendChat(reply);
    ASSERT_EQ(channel_.Sent.size(), 1u);
    EXPECT_EQ(channel_.Sent[0].Plain[39], 1);
    EXPECT_EQ(channel_.Sent[0].Plain[40], 1);

    channel_.Take();
    view_.Take();
    // 30000 is not in the list. The text is dropped without a packet and without a line in the own
    // window.
    Members().OnSendChat(ChatTo(kOwnID, 30000, "anyone?"));
    EXPECT_TRUE(channel_.Sent.empty());
    EXPECT_TRUE(view_.Lines.empty());
}

TEST_F(RoomMembersTest, ATextOverAThousandBytesIsCutWithABox) {
    room_.SetChatPermissions(0b11);
    EnterWithMembers();
    // Exactly 1000 bytes still pass uncut and without the box: 75 + 1000 = 1075 bytes on the wire.
    Members().OnSendChat(ChatTo(kOwnID, 0, std::string(1000, 'a')));
    EXPECT_TRUE(view_.With("box").empty());
    ASSERT_EQ(channel_.Sent.size(), 1u);
    EXPECT_EQ(channel_.Sent[0].Reader().U32(71), 1000u);
    EXPECT_EQ(channel_.Sent[0].Plain.size(), 1075u);

    channel_.Take();
    Members().OnSendChat(ChatTo(kOwnID, 0, std::string(1001, 'a')));
    EXPECT_EQ(view_.With("box"),
              std::vector<std::string>{"box 提示 你发送的文本内容过大,将自动截断"});
    ASSERT_EQ(channel_.Sent.size(), 1u);
    EXPECT_EQ(channel_.Sent[0].Reader().U32(71), 1000u);

    // The cut never splits a character: 999 ASCII bytes and then a two-byte character.
    channel_.Take();
    Members().OnSendChat(ChatTo(kOwnID, 0, std::string(999, 'a') + "好"));
    ASSERT_EQ(channel_.Sent.size(), 1u);
    // 999 + 2 = 1001 bytes is over the limit. Cutting at 1000 would keep half of the character, so
    // the cut moves back to 999.
    EXPECT_EQ(channel_.Sent[0].Reader().U32(71), 999u);
}

TEST_F(RoomMembersTest, ARegisteredMemberWithoutRoleWaitsTheRoomsChatIntervalAfterEntering) {
    room_.SetChatPermissions(0b11);
    // In seconds; the clock counts milliseconds, so the wait is 30000.
    room_.SetChatInterval(30);
    EnterWithMembers();  // the chat tick starts on entering
    for (bool whisper : {false, true}) {
        Members().OnSendChat(ChatTo(kOwnID, kAnn, "too soon", whisper));
    }
    // Brings the clock to 30999, which is 29999 ms after entering at 1000 and one short of the
    // interval, however far the clock had moved before.
    clock_.Advance(29999 - (clock_.Now() - 1000));
    Members().OnSendChat(ChatTo(kOwnID, kAnn, "still too soon"));
    EXPECT_TRUE(SentWith(19012).empty());
    // Two attempts right after entering and one at 29999 ms, each refused with a line; whispering
    // does not get round the wait.
    EXPECT_EQ(view_.With("system 3 0").size(), 3u);
    EXPECT_EQ(view_.With("system").front(),
              "system 3 0 [提示]:注册用户的公聊间隔时间还没有到！您所发送的信息未发出！");

    // At exactly 30000 ms the text goes out. This also shows that the refused attempts did not
    // restart the interval; only a sent text does.
    clock_.Advance(1);
    Members().OnSendChat(ChatTo(kOwnID, kAnn, "now"));
    EXPECT_EQ(SentWith(19012).size(), 1u);
    Members().OnSendChat(ChatTo(kOwnID, kAnn, "again"));
    EXPECT_EQ(SentWith(19012).size(), 1u);  // the interval starts again
}

TEST_F(RoomMembersTest, RoomsChatPermissionsRefuseRegisteredMembersButNotRoles) {
    // With bit 0 clear the public line is refused with a message, and the whisper after it still
    // leaves.
    room_.SetChatPermissions(0b10);  // private chat only
    EnterWithMembers();
    Members().OnSendChat(ChatTo(kOwnID, 0, "public"));
    Members().OnSendChat(ChatTo(kOwnID, kAnn, "private", true));
    EXPECT_EQ(view_.With("system"),
              std::vector<std::string>{
                  "system 3 0 [提示]:本房间不允许注册用户公聊！您所发送的信息未发出！"});
    EXPECT_EQ(SentWith(19012).size(), 1u);

    channel_.Take();
    // The room's permissions are unchanged. The role alone lets the same public text through.
    Ctx().OwnUser().Role().SetId(3);
    Members().OnSendChat(ChatTo(kOwnID, 0, "public"));
    EXPECT_EQ(SentWith(19012).size(), 1u);
}

TEST_F(RoomMembersTest, FunWordsAreTwoSecondsApart) {
    EnterWithMembers();
    const std::uint32_t entered = 1000;  // the fun-word tick starts on entering
    // Sets the clock to 1500, half a second after entering, wherever the helper left it.
    clock_.Advance(entered + 500 - clock_.Now());
    Members().OnSelectFunWord(kAnn, "Ann", 4005);
    clock_.Advance(1000);  // 1.5 s
    // The time left is told in whole seconds, rounded up: 1.5 s reads as 2 and 0.5 s as 1. The
    // refused tries do not restart the two seconds, or the one at 2 s would fail as well.
    Members().OnSelectFunWord(kAnn, "Ann", 4005);
    EXPECT_TRUE(channel_.Sent.empty());
    EXPECT_EQ(view_.Take(),
              (std::vector<std::string>{"tip 2 1 发送系统语言时间间隔为2秒，现在还有2秒。",
                                        "tip 2 1 发送系统语言时间间隔为2秒，现在还有1秒。"}));
    clock_.Advance(500);  // 2 s
    Members().OnSelectFunWord(kAnn, "Ann", 4005);
    const RoomPacket expected = Incoming(20022, 131)
                                    .U32(8, kOwnID)
                                    .U32(12, kRoomID)
                                    .U32(16, self_.LoginValue())
                                    .U32(20, 0x01020304)
                                    .U16(24, 0x0506)
                                    .U32(26, kAnn)
                                    .U32(30, 4005)
                                    .Take();
    ASSERT_EQ(channel_.Sent.size(), 1u);
    EXPECT_EQ(channel_.Sent[0].Plain, expected);
    // The request now waits for its answer under its code and the target's ID; index 0 means it is
    // the first entry.
    EXPECT_EQ(Ctx().OverTime.IndexOf(20022, kAnn), 0);
}

TEST_F(RoomMembersTest, FunWordAnswerEndsTheWaitAndNamesTheFailure) {
    EnterWithMembers();
    // Gets past the two seconds after entering. Without it the word would be refused and no wait
    // would exist for the answer to end.
    clock_.Advance(2000);
    Members().OnSelectFunWord(kAnn, "Ann", 3004);
    view_.Take();
    Receive(Incoming(TRoomMembers::kFunWordAnswer, 24).U32(16, 2).U32(20, kAnn));
    // Checked after the first answer, before the others arrive, so that it is this one that must
    // have ended the wait.
    EXPECT_EQ(Ctx().OverTime.Count(), 0u);
    Receive(Incoming(TRoomMembers::kFunWordAnswer, 24).U32(16, 1).U32(20, kOwnID));
    Receive(Incoming(TRoomMembers::kFunWordAnswer, 24).U32(16, 0).U32(20, kAnn));
    // Three answers but two tips: one of the results is silent.
    EXPECT_EQ(view_.Take(), (std::vector<std::string>{"tip 2 0 接受趣语用户已经退出房间，发送失败",
                                                      "tip 2 0 不能对自己发送趣语"}));
}

// The fields end at byte 24, so a packet of 30 bytes still carries all three. When a test passes a
// smaller size, the length is the sole reason for the packet to be ignored.
RoomPacket FunWord(std::uint32_t sender, std::uint32_t target, std::int32_t number,
                   std::size_t size = 33) {
    return Incoming(TRoomMembers::kFunWord, size)
        .U32(8, sender)
        .U32(16, target)
        .I32(20, number)
        .Take();
}

TEST_F(RoomMembersTest, ReceivedFunWordsBecomeChatLinesOrFunWordLines) {
    const char* installed = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(installed, nullptr);
    // The text of word 3004 is read from the language table in this folder, both by the room and
    // by GetStr below.
    Folders::SetProgramDir(installed);  // the installed language table
    EnterWithMembers();
    view_.Active = false;
    // 3004 turns into an ordinary chat line, public or private by its target, while 4005 goes to
    // the view as a fun word. With the window inactive, both kinds flash it when the own user is
    // the target.
    Receive(FunWord(kAnn, kBob, 3004));
    Receive(FunWord(kAnn, kOwnID, 3004));
    Receive(FunWord(kAnn, kBob, 4005));
    Receive(FunWord(kAnn, kOwnID, 4005));
    Receive(FunWord(30000, kBob, 4005));  // from a member who is not listed
    const std::string text = GetStr(3004);
    // With no table loaded both sides could be empty and still match, and the comparison would
    // prove nothing.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(view_.Take(), (std::vector<std::string>{
                                "public 20002>20003 " + text, "private 20002>10001 " + text,
                                "flash", "funword 20002 4005", "funword 20002 4005", "flash"}));
    EXPECT_EQ(view_.Chats[0].Time, "9:05:07");
    ASSERT_EQ(view_.FunWords.size(), 2u);
    EXPECT_FALSE(view_.FunWords[0].ToOwnUser);
    EXPECT_TRUE(view_.FunWords[1].ToOwnUser);
    EXPECT_EQ(view_.FunWords[1].TargetNick, "小明");
    // The folder is set through a static call and so outlives the fixture; it is put back for the
    // tests that follow.
    Folders::SetProgramDir({});
}

TEST_F(RoomMembersTest, AShortFunWordIsNeitherWrittenNorShown) {
    EnterWithMembers();
    Receive(FunWord(kAnn, kBob, 3004, 30));
    EXPECT_TRUE(view_.Lines.empty());
}

TEST_F(RoomMembersTest, UnansweredProfileRequestGivesItsTimeOutTipOnceAfterTenSeconds) {
    EnterWithMembers();
    Members().OnUserInfo(kAnn);
    ASSERT_EQ(channel_.Sent.size(), 1u);
    EXPECT_EQ(channel_.Sent[0].Plain.size(), 30u);
    EXPECT_EQ(channel_.Sent[0].Reader().U32(26), kAnn);
    const std::uint32_t asked = clock_.Now();
    // Counts over the whole log without emptying it, so a second tip would raise the number
    // instead of replacing the first.
    auto timeOuts = [&] {
        std::size_t n = 0;
        for (const auto& line : view_.Lines) n += line.find("网络超时!") != std::string::npos;
        return n;
    };
    while (clock_.Now() + TRoomCore::kPumpInterval - asked < 10000) Tick();
    // The loop stops as soon as one more pump interval would reach 10000 ms, so this is the last
    // moment at which no tip may be there. The next ticks cross the limit.
    EXPECT_EQ(timeOuts(), 0u);
    Tick(2);
    EXPECT_EQ(timeOuts(), 1u);
    // Many more ticks with no second tip: the waiting entry must be gone once it has been
    // reported.
    Tick(400);
    EXPECT_EQ(timeOuts(), 1u);
}

TEST_F(RoomMembersTest, ProfileAnswerEndsTheWaitAndShowsTheRecordClampedToTheBytes) {
    EnterWithMembers();
    Members().OnUserInfo(kAnn);
    TUserRecord user;
    user.UserID = kAnn;
    user.NickName = "Ann";
    ByteWriter w;
    user.Write(w);
    const auto& bytes = w.Data();
    // 20 bytes of header and room for 40 of the record. The ID and the name lie within those 40
    // and must be read; reading has to stop there instead of running past the packet.
    RoomPacket answer = Incoming(TRoomMembers::kProfile, 20 + 40).Take();
    std::copy_n(bytes.begin(), 40, answer.begin() + 20);  // only the first 40 bytes came
    Receive(answer);
    EXPECT_EQ(Ctx().OverTime.Count(), 0u);
    ASSERT_EQ(view_.Profiles.size(), 1u);
    EXPECT_EQ(view_.Profiles[0].UserID, kAnn);
    EXPECT_EQ(view_.Profiles[0].NickName, "Ann");
    EXPECT_EQ(view_.Profiles[0].HeadID, 0);
}

TEST_F(RoomMembersTest, LocalMemberActionsNameMembersWhoLeft) {
    EnterWithMembers();
    Members().OnUserInfo(30000);
    Members().OnIsChat(30000);
    // The member is gone, so the tip uses the name handed in by the caller. It goes into HTML and
    // must be escaped, hence "&lt;Zed&gt;".
    Members().OnPosition(30000, "<Zed>");
    EXPECT_FALSE(Members().OnSelectToGive(30000));
    Members().OnPosition(kAnn, "Ann");
    // An ID of 0 selects nobody and logs nothing; the one "select" line below belongs to Bob.
    Members().OnSelectAddUser(0);
    Members().OnSelectAddUser(kBob);
    Members().OnIsChat(kBob);
    EXPECT_TRUE(Members().IsTextBlocked(kBob));
    Members().OnIsChat(kBob);
    EXPECT_FALSE(Members().IsTextBlocked(kBob));
    // All these actions are settled in the client, so nothing may reach the server, not even for
    // blocking a member.
    EXPECT_TRUE(channel_.Sent.empty());
    EXPECT_EQ(view_.Take(),
              (std::vector<std::string>{"tip 2 0 用户已不在房间！", "tip 2 0 用户已不在房间！",
                                        "tip 2 0 &lt;Zed&gt;[30000]已不在房间！",
                                        "tip 2 0 你操作的用户已不在房间！", "locate 20002",
                                        "select 20003"}));
}

TEST_F(RoomMembersTest, PricedFacesNeedTheCoinsOutsideRoomsOfTypeEight) {
    EnterWithMembers();
    Ctx().OwnUser().SetCoins(100);
    // A price equal to the coins is allowed, one more is refused.
    EXPECT_TRUE(Members().OnValidatePrice(100, false));
    EXPECT_FALSE(Members().OnValidatePrice(101, true));
    Ctx().RoomInfo.SetType(8);
    // In a room of type 8 the coins no longer decide: 101 passes with 100 coins when the second
    // argument is true, and a price of 1 fails when it is false.
    EXPECT_TRUE(Members().OnValidatePrice(101, true));
    EXPECT_FALSE(Members().OnValidatePrice(1, false));
}

// --- the trees' rules ---

TEST(MemberTreeRules, CanSeeHiddenUserTestsTheLevelThenTheRole) {
    // The sets and the numbers are matched crosswise: the first set, holding 5, is tested against
    // the fourth argument, and the second, holding 7, against the third. One match is enough, as 3
    // with 5 and 7 with 0 show.
    TRightSet levels, roles;
    levels.Set(5);
    roles.Set(7);
    EXPECT_TRUE(CanSeeHiddenUser({}, {}, 0, 0));
    EXPECT_TRUE(CanSeeHiddenUser(levels, roles, 3, 5));
    EXPECT_TRUE(CanSeeHiddenUser(levels, roles, 7, 0));
    EXPECT_FALSE(CanSeeHiddenUser(levels, roles, 3, 4));
    EXPECT_FALSE(CanSeeHiddenUser(levels, roles, 3, 0));
    // A third argument of 0 is seen whatever the sets hold; 9 is in neither of them.
    EXPECT_TRUE(CanSeeHiddenUser(levels, roles, 0, 9));  // no level: seen
}

TEST(MemberTreeRules, TreeOrderIsByKeyThenId) {
    auto keyed = [](std::uint32_t id, std::int16_t key, std::uint8_t role = 0,
                    std::int16_t roleKey = 0) {
        TUserInfo_Chat u = MakeUser(id, "x", 15, role);
        u.Level().SetSortKey(key);
        u.Role().SetSortKey(roleKey);
        return u;
    };
    // With equal keys the lower ID comes first; further down, key 3 goes before key 5 although its
    // ID is the higher one.
    EXPECT_TRUE(MemberTreeBefore(keyed(10, 3), keyed(30, 3)));
    EXPECT_FALSE(MemberTreeBefore(keyed(30, 3), keyed(10, 3)));
    EXPECT_TRUE(MemberTreeBefore(keyed(20, 3), keyed(10, 5)));
    // Read as unsigned, -1 would be 65535 and the member would sink to the end of the tree.
    EXPECT_TRUE(MemberTreeBefore(keyed(20, -1), keyed(10, 0)));  // signed keys
    // Role 13 sorts by the level's key, role 2 by the role's.
    EXPECT_TRUE(MemberTreeBefore(keyed(20, 1, 13, 9), keyed(10, 2)));
    // The same level key of 1 as in the line above, but role 2 makes the role's key of 9 count,
    // and 9 is not before 2.
    EXPECT_FALSE(MemberTreeBefore(keyed(20, 1, 2, 9), keyed(10, 2)));
}

TEST(MemberTreeRules, TreeNamesAreCutTo16BytesOnACharacterBoundary) {
    EXPECT_EQ(MemberTreeName(MakeUser(1, "abcdefghijklmnopqrst")), "abcdefghijklmnop");
    EXPECT_EQ(MemberTreeName(MakeUser(1, "  Ann  ")), "Ann");
    // 15 ASCII bytes and then a character of two bytes: the character does not fit.
    EXPECT_EQ(MemberTreeName(MakeUser(1, "abcdefghijklmno你好")), "abcdefghijklmno");
    // Nine characters are 18 bytes in GBK, and eight of them fill the 16 exactly. The limit counts
    // GBK bytes, since UTF-8 would need three for each of these characters.
    EXPECT_EQ(MemberTreeName(MakeUser(1, "一二三四五六七八九")), "一二三四五六七八");
}

TEST(MemberTreeRules, TreesShowMembersByTheirRulesAndTheSearch) {
    TUserInfo_Chat viewer = MakeUser(1, "me");
    TUserInfo_Chat hidden = MakeUser(2, "Hidden", 4);
    hidden.SetHidden(true);
    TUserInfo_Chat manager = MakeUser(31415, "BigBoss", 15, 3);
    TUserInfo_Chat temporary = MakeUser(4, "Temp", 15, 14);
    TUserInfo_Chat queued = MakeUser(5, "Q");
    queued.SetMicType(mt_SetterMic);

    EXPECT_FALSE(ShowsInUserTree(viewer, hidden, ""));
    // The search ignores case and looks inside the name, and it also matches part of the ID:
    // "boss" is found in BigBoss and "141" in 31415.
    EXPECT_TRUE(ShowsInUserTree(viewer, manager, "boss"));
    EXPECT_TRUE(ShowsInUserTree(viewer, manager, "141"));
    EXPECT_FALSE(ShowsInUserTree(viewer, manager, "x"));
    EXPECT_TRUE(ShowsInManagerTree(viewer, manager, ""));
    // Having a role is not enough for the manager tree: role 3 is shown there and role 14 is not.
    EXPECT_FALSE(ShowsInManagerTree(viewer, temporary, ""));
    EXPECT_FALSE(ShowsInManagerTree(viewer, queued, ""));
    // The queue tree goes by the microphone type: mt_SetterMic puts a member in it, and the
    // manager without that type stays out.
    EXPECT_TRUE(ShowsInQueueTree(queued));
    EXPECT_FALSE(ShowsInQueueTree(manager));
}

}  // namespace
}  // namespace kal::room::test
