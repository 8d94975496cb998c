/*
 * Drives the room-management side of the chat core through the ManageRig fixture and checks what
 * comes out. A test builds a server packet with Incoming, laying fields at fixed byte offsets, and
 * hands it to Receive, or it calls a user action on Manage() or Commands(). The results are read
 * as text lines recorded by the fake view, as packets queued for the server, and as state in
 * Ctx(). Lines() and Sent() hand over what has gathered since the last call, so the order of these
 * calls matters and a second check sees only newer output. Text is written here in UTF-8, while
 * raw packet text is converted to GBK where a test places the bytes itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "chatroom/room/Emotion.h"
#include "platform/base/Gbk.h"
#include "tests/chatroom/room/ManageRig.h"

namespace kal::room::test {
namespace {

using ::testing::ElementsAre;

class RoomManage : public ManageRig {};

// ---- mute notice 8007 ------------------------------------------------------------------------

struct MuteCase {
    const char* name;
    // In the mute notices 0 stands for the system, which is how an expired mute arrives.
    std::uint32_t operatorId;
    // 0 mutes and 1 lifts the mute.
    std::uint8_t operation;
    std::uint32_t memberId;
    std::string line;  // "" = no line
};

TEST_F(RoomManage, MuteNoticesNameOperatorAndMemberInThePaneTheyConcern) {
    AddMember(kOther, "老王");
    AddMember(kThird, "阿三");
    const std::string own = std::to_string(kOwnID);
    // The second figure after "tip" is 0 when the own user is the operator or the muted member,
    // and 1 when both are other people. The cases run on one room, so a mute set by one case is
    // still in place when the next begins.
    const std::vector<MuteCase> cases{
        {"own user muted", kOther, 0, kOwnID,
         "tip 1 0 你被" + LinkOf(kOther, "老王") + "禁言15分钟!"},
        {"muted by me", kOwnID, 0, kOther, "tip 1 0 " + LinkOf(kOther, "老王") + "被你禁言15分钟!"},
        {"others", kThird, 0, kOther,
         "tip 1 1 " + LinkOf(kOther, "老王") + "被" + LinkOf(kThird, "阿三") + "禁言15分钟!"},
        {"own mute lifted", kOther, 1, kOwnID,
         "tip 1 0 你被" + LinkOf(kOther, "老王") + "解除禁言!"},
        {"own mute expired", 0, 1, kOwnID, "tip 1 0 你因为禁言时间过期而被系统解除禁言"},
        {"lifted by me", kOwnID, 1, kOther, "tip 1 0 " + LinkOf(kOther, "老王") + "被你解除禁言!"},
        {"others lifted", kThird, 1, kOther,
         "tip 1 1 " + LinkOf(kOther, "老王") + "被" + LinkOf(kThird, "阿三") + "解除禁言!"},
        {"others expired", 0, 1, kOther,
         "tip 1 1 " + LinkOf(kOther, "老王") + "因为禁言时间过期而被系统解除禁言!"},
        {"unknown member", kThird, 0, 7777, ""},
        {"unknown operator", 7777, 0, kOther, ""},
    };
    for (const MuteCase& c : cases) {
        // The 23 bytes end with the member id at 19. The 15 at offset 17 is the number of minutes,
        // which shows up in the muting lines and is ignored when a mute is lifted.
        Receive(Incoming(8007, 23)
                    .U32(8, c.operatorId)
                    .U8(16, c.operation)
                    .I16(17, 15)
                    .U32(19, c.memberId));
        const auto lines = Lines();
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
            // Leaving here also keeps the unknown member away from the check below, which
            // dereferences the result of Find.
            continue;
        }
        EXPECT_THAT(lines, ElementsAre(c.line)) << c.name;
        EXPECT_EQ(Ctx().Members.Find(c.memberId)->Muted(), c.operation == 0 ? 1 : 0) << c.name;
    }
}

TEST_F(RoomManage, NicknamesInLinesAreEscaped) {
    AddMember(kOther, "<b>坏</b>");
    // The expected line is spelled out by hand rather than through LinkOf, so the escaping is
    // checked against fixed text: only the name is escaped, and the link markup around the id
    // stays live.
    Receive(Incoming(8007, 23).U32(8, kOwnID).U8(16, 0).I16(17, 5).U32(19, kOther));
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 &lt;b&gt;坏&lt;/b&gt;<a href=\"link[5000]\">[5000]"
                                     "</a>被你禁言5分钟!"));
}

// ---- put out of the room 9005 ------------------------------------------------------------------

struct PutOutCase {
    const char* name;
    // Signed, because the system is told apart by negative values here: -3 for a closed room and
    // -4 for a forced exit.
    std::int32_t operatorId;
    // Picks the wording for another member: 1 is a plain kick, 2 adds a login ban and 3 adds an IP
    // block. For the own user kind 2 still gives the plain kick line.
    std::uint8_t kind;
    std::uint32_t memberId;
    std::vector<std::string> lines;
    bool closes;
    // False for the closing cases as well: the member named in the packet stays in the list when
    // the room closes.
    bool memberLeaves;
};

TEST_F(RoomManage, PutOutClosesTheRoomForTheOwnUserAndTheSystemAndOtherwiseRemovesTheMember) {
    const std::vector<PutOutCase> cases{
        {"room closed by the system",
         -3,
         1,
         kOther,
         {"notice 提示: 由于房间关闭，你被系统请出房间", "close"},
         true,
         false},
        {"forced out by the system, whoever the member",
         -4,
         1,
         kThird,
         {"notice 提示:被系统强制请出房间！", "close"},
         true,
         false},
        {"own user kicked",
         static_cast<std::int32_t>(kThird),
         1,
         kOwnID,
         {"notice 提示: 你被 阿三[6000] 踢出房间", "close"},
         true,
         false},
        {"own user kicked by someone gone",
         9999,
         2,
         kOwnID,
         {"notice 提示: 你被 [9999] 踢出房间", "close"},
         true,
         false},
        {"another member kicked by another",
         static_cast<std::int32_t>(kThird),
         2,
         kOther,
         {"tip 2 1 " + LinkOf(kOther, "老王") + "被" + LinkOf(kThird, "阿三") +
          "踢出房间并禁止登陆"},
         false,
         true},
        {"another member kicked by me",
         static_cast<std::int32_t>(kOwnID),
         3,
         kOther,
         {"tip 2 0 " + LinkOf(kOther, "老王") + "被你 踢出房间并封闭IP"},
         false,
         true},
        {"a member not listed", static_cast<std::int32_t>(kThird), 1, 7777, {}, false, false},
    };
    for (const PutOutCase& c : cases) {
        // Both members are added again in each round because earlier cases remove kOther.
        AddMember(kOther, "老王");
        AddMember(kThird, "阿三");
        // The view's close counter runs on through the whole test, so only the difference made by
        // this packet counts.
        const int closes = view_.Closes;
        Receive(Incoming(9005, 21).I32(8, c.operatorId).U8(16, c.kind).U32(17, c.memberId));
        EXPECT_EQ(Lines(), c.lines) << c.name;
        EXPECT_EQ(view_.Closes - closes, c.closes ? 1 : 0) << c.name;
        // 7777 was never a member, so it must be absent both before and after its packet, although
        // no one leaves.
        EXPECT_EQ(Ctx().Members.Exists(c.memberId), !c.memberLeaves && c.memberId != 7777)
            << c.name;
    }
}

// ---- room settings 80002 / 80003
// -----------------------------------------------------------------

TEST_F(RoomManage, AppliedSettingsLeaveAsA1071ByteRecordWhoseUneditedFieldsAreTheRoomsOwn) {
    // Without this right OnRoomMng sends no request at all.
    Grant(Own(), RankFlag::ChangeSettings);
    TRoomInfo_Chat& room = Ctx().RoomInfo;
    // Fields the management window does not show, and bytes nobody interprets.
    room.SetViceOwner(0, 4242);
    // Distinct values are planted in fields the window doesn't edit, so that a record rebuilt from
    // the window's settings alone would fail the byte comparison at the end.
    room.SetPanelSearchCount(3);
    room.SetGiftOpensMic(true);
    room.SetChatPermissions(0xA0u | 0x5u);
    room.SetGiftShowInterval(77);  // none of the window's speeds
    room.Bytes[420] = 0x5A;
    room.Bytes[1040] = 0x11;
    room.SetDescription("旧的介绍");
    room.SetLinkCaption(3, "论坛");

    Manage().OnRoomMng();
    const auto asked = Sent();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Code(), 80001u);
    EXPECT_EQ(asked[0].Plain.size(), 26u);

    // The server answers with the record as the room has it; its texts are cleaned.
    TRoomInfo_Chat answer = room;
    // Cleaning drops the tags and everything from the line break on, which leaves "大厅一" for the
    // window to show.
    answer.SetName("<i>大厅</i>一\r\n第二行");
    answer.Bytes[420] = 0x6B;  // the server's record, not the entry's, is what goes back
    // The record starts at offset 20 and is 1045 bytes long, which makes the 1065 of the packet.
    Receive(Incoming(80002, 1065).Bytes(20, answer.Bytes));
    EXPECT_EQ(view_.Shown.RoomName, "大厅一");
    // An interval of 77 matches no choice, so the window gets -1. Applying the settings with -1
    // must leave the 77 alone, which the final comparison proves.
    EXPECT_EQ(view_.Shown.GiftSpeed, -1);
    EXPECT_THAT(view_.Shown.ViceOwners, ElementsAre(4242u));

    TRoomMngSettings edited = view_.Shown;
    edited.RoomName = "新名字";
    Manage().ApplyRoomSettings(edited);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), 80003u);
    ASSERT_EQ(sent[0].Plain.size(), 1071u);
    // The expectation is the room's own record with two changes: the edited name, and byte 420 as
    // the server's answer had it. Since the answer carried a longer name, equality also demands
    // that no remains of it are left behind the new one.
    TRoomInfo_Chat expected = room;
    expected.SetName("新名字");
    expected.Bytes[420] = 0x6B;
    // Behind the 26 bytes that a bare request also has comes the record: 26 + 1045 = 1071.
    const std::vector<std::uint8_t> body(sent[0].Plain.begin() + 26, sent[0].Plain.end());
    EXPECT_EQ(body, std::vector<std::uint8_t>(expected.Bytes.begin(), expected.Bytes.end()));
}

TEST_F(RoomManage, TheGiftSpeedChoiceBecomesTheDisplayInterval) {
    TRoomMngSettings s = SettingsFromRoom(Ctx().RoomInfo);
    EXPECT_EQ(s.GiftSpeed, 0);  // the rig's room shows a line every 200 ms
    // The position in this list is the window's choice, so choice 2 must store 100 ms.
    const std::vector<std::uint32_t> speeds{200, 125, 100, 70, 50, 30};
    for (int choice = 0; choice < 6; ++choice) {
        s.GiftSpeed = choice;
        // A fresh copy for each choice keeps the result of the previous one out of the check.
        TRoomInfo_Chat room = Ctx().RoomInfo;
        ApplySettings(s, room);
        EXPECT_EQ(room.GiftShowInterval(), speeds[choice]);
    }
}

TEST_F(RoomManage, RoomSettingsNeedTheirRight) {
    Manage().OnRoomMng();
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("tip 1 0 您没有设置房间信息的权限！"));
}

// ---- the management window's lists -------------------------------------------------------------

TEST_F(RoomManage, ListRequestsAskForTheFourListsAndEachAnswerFillsItsOwnList) {
    // The answers fill lists only while the management window is open, so this has to be set
    // before they arrive.
    view_.MngOpen = true;
    Manage().UserMngInfo();
    std::vector<std::uint32_t> codes;
    for (const auto& p : Sent()) {
        EXPECT_EQ(p.Plain.size(), 26u);
        codes.push_back(p.Code());
    }
    // An answer's code is its request's code plus one: 80025 asks for the temporary managers and
    // 80026 brings them, and 80010, 80007 and 80004 do the same for managers, blocked addresses
    // and blocked users.
    EXPECT_THAT(codes, ElementsAre(80025u, 80010u, 80007u, 80004u));

    // An entry takes 35 bytes: a 4-byte id, a length byte and 30 bytes of name. The first lies at
    // 24 and the second at 59. The angle brackets around the first name are dropped while the text
    // between them is kept, so "<甲>" is listed as "甲".
    auto users = [](std::uint32_t code, std::uint32_t claimed) {
        // Two whole entries; the count may claim more than arrived.
        return Incoming(code, 24 + 35 * 2)
            .U32(20, claimed)
            .U32(24, 71)
            .ShortString(28, "<甲>", 30)
            .U32(59, 72)
            .ShortString(63, "乙", 30);
    };
    Receive(users(80005, 2));
    // Claims nine entries but carries two, and exactly two may be listed.
    Receive(users(80011, 9));
    Receive(users(80026, 2));
    // Address entries are 16 bytes, a length byte and 15 of text. Three are claimed and one is
    // there.
    Receive(Incoming(80008, 24 + 16).U32(20, 3).ShortString(24, "10.0.0.9", 15));
    EXPECT_THAT(Lines(),
                ElementsAre("list+ blackuser 71 甲", "list+ blackuser 72 乙", "list+ manager 71 甲",
                            "list+ manager 72 乙", "list+ tempmanager 71 甲",
                            "list+ tempmanager 72 乙", "list+ blackip 10.0.0.9 "));
}

TEST_F(RoomManage, ListAnswersWithoutAnOpenWindowChangeNothing) {
    // MngOpen is left untouched in this test. The packets hold one whole entry each, so the closed
    // window is the only reason for nothing to be listed.
    Receive(Incoming(80011, 24 + 35).U32(20, 1).U32(24, 71));
    Receive(Incoming(80005, 24 + 35).U32(20, 1).U32(24, 71));
    EXPECT_TRUE(view_.With("list").empty());
}

// ---- room notices and the loudspeaker ----------------------------------------------------------

TEST_F(RoomManage, ANoticeOf799CharactersIsSentAnd800Refused) {
    Manage().SendRoomNotice(std::string(799, 'a'));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code(), 10187u);
    // The text follows a 34-byte head whose last four bytes hold its length.
    ASSERT_EQ(sent[0].Plain.size(), 34u + 799u);
    EXPECT_EQ(sent[0].Reader().U32(30), 799u);
    EXPECT_EQ(sent[0].Reader().Text(34, 799), std::string(799, 'a'));

    Manage().SendRoomNotice(std::string(800, 'a'));
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("system 1 0 [系统提示]:房间公告只允许发送800个字符"));

    // A text of blanks only is dropped without a packet.
    Manage().SendRoomNotice("   ");
    EXPECT_TRUE(Sent().empty());
}

// Builds the whole packet by hand and compares it byte for byte, so a moved field or a stray value
// in the padding shows up.
TEST_F(RoomManage, TheLoudspeakerLeavesByteForByte) {
    TLoudspeakerBlock block;
    // The sender can't be chosen by the caller: the record on the wire must carry kOwnID, whatever
    // the block says.
    block.UserID = 99;  // the own id replaces it
    block.RoomID = kRoomID;
    block.Kind = TLoudspeakerBlock::kBigWithRoomLink;
    block.Background = 3;
    block.FontColor = 0x00123456;
    Manage().SendLoudspeaker(block, "  hi<b>!</b> ");
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);

    // The blanks at both ends and the tags are gone, and a fixed "<p></p>" is put in front, which
    // gives 10 bytes and a packet of 128.
    const std::string text = "<p></p>hi!";
    // Filling with zeros makes every byte not set below an assertion that it is zero.
    std::vector<std::uint8_t> expected(118 + text.size(), 0);
    auto u32 = [&expected](std::size_t at, std::uint32_t v) {
        // Integers are little-endian, so 0x01020304 is laid down as 04 03 02 01.
        for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    u32(0, 824156);
    u32(4, 81018);
    u32(8, kOwnID);
    u32(12, kRoomID);
    u32(16, 0x5000 + kOwnID);
    u32(20, 0x01020304);
    expected[24] = 0x06;
    expected[25] = 0x05;
    const std::string nick = "\xD0\xA1\xC3\xF7";  // 小明 in GBK
    // A length byte at 32 and the name from 33 on. The rest of the name field stays zero up to the
    // record at 63.
    expected[32] = static_cast<std::uint8_t>(nick.size());
    std::copy(nick.begin(), nick.end(), expected.begin() + 33);
    // Only now does the local block get the own id, after it was sent with 99, so that its
    // encoding matches what the packet must contain.
    block.UserID = kOwnID;
    const auto record = block.Encode();
    std::copy(record.begin(), record.end(), expected.begin() + 63);
    // The length at 114 counts bytes, prefix included, and the text starts right behind it at 118.
    u32(114, static_cast<std::uint32_t>(text.size()));
    std::copy(text.begin(), text.end(), expected.begin() + 118);
    EXPECT_EQ(sent[0].Plain, expected);
}

TEST_F(RoomManage, TheLoudspeakersFacesTravelAsFaceCodes) {
    const std::string id = "0123456789abcdef0123456789ABCDEF";
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // The streams in this statement and the next are temporaries that close at the end of their
    // statement, so the files are complete on disk before the catalogue is built from the folder.
    for (const std::string& name : {id + ".gif", id + "_s.bmp"}) std::ofstream(folder + name);
    std::ofstream(folder + "Face.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FACESETTING><CUSTOMFACEGROUP name=\"g\">"
           "<FACE id=\""
        << id << "\" tip=\"t\"><FILEORG>" << id << ".gif</FILEORG><FILEFIXED>" << id
        << "_s.bmp</FILEFIXED></FACE></CUSTOMFACEGROUP></FACESETTING>";
    const TEmotion faces(folder);
    // Stops the test here if the catalogue didn't load, as the face would then not be recognised
    // and the later mismatch would be hard to explain.
    ASSERT_TRUE(faces.FaceExists(id));
    Manage().SetFaceCatalogue(faces);

    // The picture from the face folder turns into its id in braces. The picture that belongs to no
    // face vanishes, just like the bold tags.
    Manage().SendLoudspeaker(TLoudspeakerBlock{},
                             "hi<IMG src=\"" + folder + id + ".gif\"><b>!</b><IMG src=\"x.gif\">");
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string text = "<p></p>hi{" + id + "}!";
    EXPECT_EQ(sent[0].Reader().U32(114), text.size());
    EXPECT_EQ(sent[0].Reader().Text(118, text.size()), text);
}

TEST_F(RoomManage, ALoudspeakerTextOf800BytesIsRefused) {
    // The limit is applied with the prefix counted in: 793 characters plus the 7 of "<p></p>" make
    // 800, which is refused.
    Manage().SendLoudspeaker(TLoudspeakerBlock{}, std::string(793, 'x'));
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("system 1 0 [系统提示]:小喇叭只允许发送800个字符"));
}

TEST_F(RoomManage, PublishedNoticesAndAnnouncementsComeSanitised) {
    // A notice may keep bold, normalised to upper-case tags, but loses the link around its text
    // and the script together with its content.
    const std::string notice =
        Gbk::FromUtf8("<A href=\"x\">看</A><script>alert(1)</script><b>好</b>");
    Receive(Incoming(8888, 55 + notice.size() + 10)
                .U32(8, 77)
                .ShortString(20, "<发>布人", 30)
                .U32(51, static_cast<std::uint32_t>(notice.size() + 500))  // clamped
                .Bytes(55, notice));
    // An announcement keeps no markup of its own: even the italic tag goes, and the only tag in
    // the result is the font wrapper added around it.
    const std::string announcement = Gbk::FromUtf8("<img src=x onerror=alert(1)>停<i>机</i>");
    Receive(Incoming(8001, 221 + announcement.size())
                .U32(217, static_cast<std::uint32_t>(announcement.size()))
                .Bytes(221, announcement));
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "system 5 0 [提示]: 发布人<a href=\"link[77]\">[77]</a>发布房间公告看<B>好</B>");
    EXPECT_EQ(lines[1],
              "privatehtml <FONT style=\"font:10pt 宋体; color:#ff0000\">系统公告：停机</FONT>");
}

TEST_F(RoomManage, LoudspeakerMessagesFollowTheSwitch) {
    // Dropped, since loudspeaker messages are blocked until the switch is turned. The same packet
    // passes afterwards, so the expected single line proves both states.
    Receive(Incoming(8003, 40));
    Commands().SetForbidLabaMsg(false);
    Receive(Incoming(8003, 40));
    EXPECT_THAT(Lines(), ElementsAre("labapacket 40"));
}

// ---- the address of a member 19010 -----------------------------------------------------------

TEST_F(RoomManage, AnAddressShowsItsLocationWhenTheLookupAnswersWhileThePumpGoesOn) {
    Grant(Own(), RankSet::SeeIP);
    AddMember(kOther, "老王");
    Commands().UserMenuClick(kOther, smeSeeIP);
    const auto asked = Sent();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Code(), 19009u);
    EXPECT_EQ(asked[0].Plain.size(), 32u);
    EXPECT_EQ(asked[0].Reader().U32(20), kOther);
    EXPECT_EQ(asked[0].Reader().U32(24), 0u);  // no session fields
    // The request is now the first one waiting for its answer, filed under its code and the
    // member.
    EXPECT_EQ(Ctx().OverTime.IndexOf(19009, kOther), 0);

    // A result of 0 at offset 28 means the address at 24 is valid. The answer takes the request
    // off the waiting list, but the line for the user has to wait for the location.
    Receive(Incoming(19010, 32).U32(20, kOther).U32(24, Ip("1.2.3.4")).I32(28, 0));
    EXPECT_EQ(Ctx().OverTime.Count(), 0u);
    EXPECT_THAT(Lines(), ElementsAre("lookup 1.2.3.4"));
    // The pump keeps handling packets while the lookup runs.
    Receive(Incoming(8007, 23).U32(8, kOwnID).U8(16, 0).I16(17, 1).U32(19, kOther));
    EXPECT_EQ(Lines().size(), 1u);

    // The view only stored the callback, so the test decides when the lookup ends, here after
    // another packet was handled.
    ASSERT_EQ(view_.Lookups.size(), 1u);
    view_.Lookups[0]("北京<市>");
    // The location comes from outside the room and is escaped like a nickname before it enters the
    // line.
    EXPECT_THAT(Lines(), ElementsAre("system 4 0 查看IP:用户<a href=\"link[5000]\">[5000]</a>"
                                     "的IP:1.2.3.4 地址:北京&lt;市&gt;"));
}

TEST_F(RoomManage, AddressFailuresAndLeftMembersHaveTheirLines) {
    // A negative result says the member has left or doesn't exist, while a positive one says the
    // query failed. Neither may start a lookup.
    Receive(Incoming(19010, 32).U32(20, kOther).I32(28, -1));
    Receive(Incoming(19010, 32).U32(20, kOther).I32(28, 1));
    EXPECT_THAT(
        Lines(),
        ElementsAre("system 4 0 查看IP:用户5000已退出房间或不存在!",
                    "system 4 0 查看IP:查看用户<a href=\"link[5000]\">[5000]</a>IP信息失败!"));
}

TEST_F(RoomManage, ALookupThatAnswersAfterTheRoomIsGoneShowsNothing) {
    Receive(Incoming(19010, 32).U32(20, kOther).U32(24, Ip("1.2.3.4")).I32(28, 0));
    // The callback is copied out so that it can still be called once the core has been destroyed.
    auto done = view_.Lookups.at(0);
    core_.reset();
    // Throws away what was recorded up to now, so anything found below can only come from the late
    // callback.
    view_.Take();
    done("北京");
    EXPECT_TRUE(view_.Lines.empty());
}

// ---- kick answers, mute answers, dice ----------------------------------------------------------

TEST_F(RoomManage, KickAnswerReasonsTenAndFourCloseTheRoomAfterTheirTip) {
    // Reason 10 at offset 20 shows its tip first and then closes the room.
    Receive(Incoming(19004, 25).U8(20, 10).U32(21, kOther));
    EXPECT_THAT(Lines(), ElementsAre("tip 2 0 你已在其它地方登录此房间", "close"));
    // Here offset 16 carries a result of 3 and the reason byte stays zero, so there is a tip but
    // no close. The counter checked below remains at 1 from the first answer.
    Receive(Incoming(19004, 25).U32(16, 3).U32(21, kOther));
    EXPECT_THAT(Lines(),
                ElementsAre("tip 2 0  踢人操作失败,不能踢和自己权限相等或比自己权限高的用户"));
    EXPECT_EQ(view_.Closes, 1);
}

TEST_F(RoomManage, TheDiceRestFiveSecondsBetweenThrows) {
    Grant(Own(), RankFlag::ChangeSettings);
    Manage().OnDice();
    // SentCodes must leave the packets in place, because the next line still reads the first of
    // them through Sent.
    EXPECT_THAT(SentCodes(), ElementsAre(81041u));
    EXPECT_EQ(Sent()[0].Reader().U32(20), 0u);
    // 1.5 of the 5 seconds are left at this point and the line says 2, so a started second counts
    // as a whole one.
    clock_.Advance(3500);
    Manage().OnDice();
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(Lines(), ElementsAre("system 2 1 [提示]:骰子时间间隔为5秒，现在还有2秒。"));
    // Exactly 5 seconds after the first throw the dice are free again. The refused attempt in
    // between must not have restarted the wait.
    clock_.Advance(1500);
    Manage().OnDice();
    EXPECT_THAT(SentCodes(), ElementsAre(81041u));
}

TEST_F(RoomManage, RoomChangesKeepTheServerAddressAndAnnounceThemselves) {
    TRoomInfo_Chat changed = Ctx().RoomInfo;
    changed.SetDescription("<b>新</b>介绍");
    // The address in a change notice is to be ignored: the room keeps kServer, the address it had.
    changed.SetServerAddr(Ip("9.9.9.9"));
    changed.SetServerPort(1);
    // The record starts at 16 here, and 16 + 1045 gives 1061.
    Receive(Incoming(8013, 1061).Bytes(16, changed.Bytes));
    EXPECT_EQ(Ctx().RoomInfo.Description(), "新介绍");
    EXPECT_EQ(Ctx().RoomInfo.ServerAddr(), kServer);
    EXPECT_THAT(Lines(), ElementsAre("memo 新介绍", "system 2 1 [房间提示]:房间信息已改变"));
}

// ---- managers ----------------------------------------------------------------------------------

TEST_F(RoomManage, ManagerNoticesGiveTheRoleAndItsRightsOnlyToTheOwnUser) {
    AddMember(kOther, "老王");
    AddMember(kThird, "阿三");
    TUserInfo_Chat other = MakeUser(kOther, "老王", 15, 13);
    other.Role().SetName("管理员");
    // The right is set in the packet on purpose: for another member the role's id and name are
    // taken over, but this flag must not be.
    other.Role().SetFlag(RankFlag::SealRoom, true);
    // Code 9019 announces a manager and 9018 a temporary one. The operator's id is at 8 and the
    // 881-byte user record follows at 16.
    Receive(Incoming(9019, 897).U32(8, kThird).Bytes(16, other.Bytes));
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Id(), 13);
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Name(), "管理员");
    EXPECT_FALSE(Ctx().Members.Find(kOther)->Role().Flag(RankFlag::SealRoom));
    // The public manager text keeps the '>' after the member's id that its format has.
    EXPECT_THAT(Lines(), ElementsAre("tip 2 1 老王<a href=\"link[5000]\">[5000]></a>被" +
                                     LinkOf(kThird, "阿三") + "加为本房间的管理员!"));

    TUserInfo_Chat self = MakeUser(kOwnID, "小明", 15, 14);
    // The same flag as for the other member, but now in the own user's record, where it has to
    // take effect.
    self.Role().SetFlag(RankFlag::SealRoom, true);
    Receive(Incoming(9018, 897).U32(8, kThird).Bytes(16, self.Bytes));
    EXPECT_EQ(Own().Role().Id(), 14);
    EXPECT_TRUE(Own().HasRight(RankFlag::SealRoom));
    EXPECT_THAT(Lines(),
                ElementsAre("tip 1 0 你被" + LinkOf(kThird, "阿三") + "加为本房间的临时管理员!"));

    Receive(Incoming(9019, 897).U32(8, 7777).Bytes(16, other.Bytes));  // operator not listed
    EXPECT_TRUE(Lines().empty());
}

TEST_F(RoomManage, ManagerChangesByTheOwnUserFillTheOpenWindowsList) {
    view_.MngOpen = true;
    AddMember(kOther, "老王");
    TUserInfo_Chat other = MakeUser(kOther, "<老>王");
    // Names the operator by id and by name, then gives the operation at 47 (1 appoints, 2
    // dismisses) and the user record from 49 to the end: 49 + 881 = 930.
    Receive(Incoming(8014, 930)
                .U32(8, kOwnID)
                .ShortString(16, "小明", 30)
                .U16(47, 1)
                .Bytes(49, other.Bytes));
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Id(), 13);
    EXPECT_THAT(Lines(),
                ElementsAre("tip 1 0 " + LinkOf(kOther, "老王") + "被你加为本房间的管理员!",
                            "list+ manager 5000 老王"));
    // kThird isn't in the member list. Unlike the 9019 notice, this one still gets its line,
    // because the operator's name travels in the packet. Both names lose their angle brackets, and
    // the role falls back to 0.
    Receive(Incoming(8014, 930)
                .U32(8, kThird)
                .ShortString(16, "阿<三>", 30)
                .U16(47, 2)
                .Bytes(49, other.Bytes));
    EXPECT_EQ(Ctx().Members.Find(kOther)->Role().Id(), 0);
    EXPECT_THAT(Lines(), ElementsAre("tip 1 1 " + LinkOf(kOther, "老王") + "被" +
                                     LinkOf(kThird, "阿三") + "取消管理员身份!"));
}

TEST_F(RoomManage, ManagerOperationAnswersHaveTheirTips) {
    // Needed for result 7, which also adds the new manager to the window's list. The name is
    // escaped in the tip but goes to the list as it is.
    view_.MngOpen = true;
    const std::vector<std::pair<std::uint32_t, std::vector<std::string>>> cases{
        {1, {"tip 1 0 隐身用户不能添加或者删除管理员, 操作失败！"}},
        {2, {"tip 1 0 您没有添加或者删除管理员权限，操作失败！"}},
        {3, {"tip 1 0 游客不能被加管，操作失败！"}},
        {4, {"tip 1 0 被操作用户已经是管理员，操作失败！"}},
        {5, {"tip 1 0 a&amp;b被你取消了管理员身份！"}},
        {6, {"tip 1 0 该用户不存在！"}},
        {7, {"tip 1 0 a&amp;b被你加为管理员身份！", "list+ manager 5000 a&b"}},
        {8, {}},
    };
    for (const auto& [result, lines] : cases) {
        Receive(Incoming(80040, 77).U32(18, result).ShortString(22, "a&b", 50).U32(73, kOther));
        EXPECT_EQ(Lines(), lines) << result;
    }
}

TEST_F(RoomManage, MuteAnswersEndTheirRequest) {
    Grant(Own(), RankSet::ForbidChat);
    AddMember(kOther, "老王");
    // Files a request that the first answer below has to clear.
    Commands().UserMenuClick(kOther, smeBannedChat);
    EXPECT_EQ(Ctx().OverTime.Count(), 1u);
    const std::vector<std::tuple<std::uint32_t, std::uint8_t, std::string>> cases{
        {0, 0, "tip 2 0 禁言操作成功！"},
        {0, 1, "tip 2 0 解禁操作成功！"},
        {1, 0, "tip 2 0 你要禁言的用户已经不在房间"},
        {2, 0, "tip 2 0  禁言操作失败，你没有禁该用户的权限"},
    };
    // Result 0 is split by the operation into muted and unmuted, while the failures have their own
    // texts. Answers that arrive with no request waiting still show their line.
    for (const auto& [result, operation, line] : cases) {
        Receive(Incoming(19112, 25).U32(16, result).U8(20, operation).U32(21, kOther));
        EXPECT_THAT(Lines(), ElementsAre(line));
    }
    EXPECT_EQ(Ctx().OverTime.Count(), 0u);
}

// ---- notices, charges, dice lines, the welcome preview -------------------------------------

TEST_F(RoomManage, RestartNoticesLoudspeakerChargesAndDiceLines) {
    AddMember(kOther, "老王");
    Own().SetGiftValue(9);
    // The text is 8 bytes in GBK: two blanks, two brackets and two characters of two bytes. The
    // blanks are trimmed and the brackets escaped.
    Receive(Incoming(8005, 17 + 8).ShortString(16, " <维护> ", 8));
    // With no text the reason is left out of the sentence.
    Receive(Incoming(8005, 17));
    // A result of 0 carries the new balance at 20, which is stored and shown together with the
    // gift value set above. The next packet's result of 7 only brings a tip, so the balance stays
    // at 880.
    Receive(Incoming(81020, 24).U32(8, kOwnID).U32(16, 0).U32(20, 880));
    Receive(Incoming(81020, 24).U32(8, kOwnID).U32(16, 7));
    // The three dice are written one after the other, so 1, 5 and 6 read as 156. The throw of
    // 7777, who isn't listed, shows nothing.
    Receive(Incoming(8006, 28).U32(8, kOther).U32(16, 1).U32(20, 5).U32(24, 6));
    Receive(Incoming(8006, 28).U32(8, 7777).U32(16, 1));
    EXPECT_EQ(Own().Coins(), 880u);
    EXPECT_THAT(Lines(), ElementsAre("tip 2 0 由于&lt;维护&gt;,10分钟之后房间重启！",
                                     "tip 2 0 由于10分钟之后房间重启！", "money 880", "giftvalue 9",
                                     "tip 2 0 您的实际余额不足！",
                                     "dice [提示]:" + LinkOf(kOther, "老王") + "掷出骰子 156"));
}

TEST_F(RoomManage, TheWelcomePreviewKeepsOnlyACheckedFontStyle) {
    // Only the font and color parts of the style survive, so the background is dropped. The second
    // style has neither and ends up empty, which also keeps its quotation marks out of the tag.
    Manage().PreviewWelcome(" font:12pt 宋体;color:#00ff00;background:url(x) ",
                            " 欢迎<b>光临</b> ");
    Manage().PreviewWelcome("\" onmouseover=\"alert(1)", "");
    EXPECT_THAT(Lines(), ElementsAre("privatehtml <FONT STYLE=\"font:12pt 宋体; "
                                     "color:#00ff00\">房主欢迎您:欢迎<B>光临</B></FONT><BR>",
                                     "privatehtml <FONT STYLE=\"\">房主未设置欢迎词!</FONT><BR>"));
}

TEST_F(RoomManage, RoomNoticesNeedTheirRight) {
    Manage().OnRoomBroadcast();
    Grant(Own(), RankFlag::PostNotice);
    Manage().OnRoomBroadcast();
    EXPECT_THAT(Lines(),
                ElementsAre("tip 1 0 您没有发房间公告的权限！", "roomnotify 10001 大厅一 205"));
}

// Lengths near the top of 32 bits also catch a bounds check that wraps: 221 + 0xFFFFFFFF is 220 in
// 32-bit arithmetic and would look as if it fitted.
TEST_F(RoomManage, CountsAndLengthsBeyondTheBytesAreClampedToThem) {
    view_.MngOpen = true;
    AddMember(kOther, "老王");
    Receive(Incoming(8001, 221 + 3).U32(217, 0xFFFFFFFFu).Bytes(221, std::string("abc")));
    Receive(Incoming(8888, 55 + 2).U32(8, 77).U32(51, 0x7FFFFFFFu).Bytes(55, std::string("hi")));
    // One whole 16-byte entry and 7 bytes of a second. The rest is too short to be read as an
    // address, so one line is expected.
    Receive(Incoming(80008, 24 + 16 + 7).U32(20, 0xFFFFFFFFu).ShortString(24, "1.1.1.1", 15));
    Receive(Incoming(80026, 24 + 34).U32(20, 1000).U32(24, 71));  // one byte short of an entry
    // The count at 36 is followed by only 4 bytes. The queue is still cleared and its heading and
    // tip are shown, but no entry may come out of it.
    Receive(Incoming(8035, 40 + 4).U32(8, kOther).U32(27, kOther).U32(36, 0xFFFFFFFFu));
    const auto lines = Lines();
    // The sixth line is the last of the queue packet, so this count also proves that the manager
    // entry cut one byte short produced nothing.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[0].find("系统公告：abc</FONT>"), std::string::npos);
    EXPECT_EQ(lines[1], "system 5 0 [提示]: <a href=\"link[77]\">[77]</a>发布房间公告hi");
    EXPECT_EQ(lines[2], "list+ blackip 1.1.1.1 ");
    EXPECT_EQ(lines[3], "queue clear");
    EXPECT_EQ(lines[4], "queuetab 麦序(0)");
    EXPECT_EQ(lines[5], "tip 2 1 用户" + LinkOf(kOther, "老王") + "调整麦序成功！");
    EXPECT_TRUE(view_.Queue.empty());
}

}  // namespace
}  // namespace kal::room::test
