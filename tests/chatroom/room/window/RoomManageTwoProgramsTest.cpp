// Two real 88vox processes in one room through the scripted servers, driven as users would:
// the owner sends a two-line room notice and finds it saved; the owner opens the room's
// settings, changes them, and manages the room's lists.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>

#include "TwoProgramsRig.h"
#include "chatroom/room/RoomRecords.h"
#include "platform/base/Gbk.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> FromHex(const std::string& answer) {
    if (answer.rfind("HEX ", 0) != 0) return {};
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(answer.substr(4)));
    return {bytes.begin(), bytes.end()};
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

class RoomManageTwoPrograms : public TwoProgramsRig {
protected:
    // Both members in the room, A (10001) its owner, each seeing the other.
    void EnterBoth(Program*& a, Program*& b) {
        ASSERT_EQ(ServerAnswer("owner 10001"), "OK");
        a = &Start("a", 10001);
        b = &Start("b", 10002);
        ASSERT_NO_FATAL_FAILURE(EnterRoom(*a));
        ASSERT_NO_FATAL_FAILURE(EnterRoom(*b));
        ASSERT_TRUE(
            HasNode(WaitForTree(*a, [](const QString& t) { return HasNode(t, 10002); }), 10002));
    }
    // The last request of that code the servers received, once more than `after` came. The
    // count is read first: a request arriving between the two questions then only makes the
    // answer newer, never the one before the awaited request.
    std::vector<std::uint8_t> WaitForRequest(std::uint32_t code, std::size_t after = 0) {
        std::vector<std::uint8_t> bytes;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                if (RequestCount(code) <= after) return false;
                bytes = FromHex(ServerAnswer("lastrequest " + std::to_string(code)));
                return !bytes.empty();
            },
            kColdStartMs));
        return bytes;
    }
    std::size_t RequestCount(std::uint32_t code) {
        const auto lines = ServerLines("requests");
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
                return l.rfind("REQUEST " + std::to_string(code) + " ", 0) == 0;
            }));
    }
};

TEST_F(RoomManageTwoPrograms, ATwoLineNoticeReachesTheRoomAndComesBackFromTheSavedFile) {
    Program *a = nullptr, *b = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterBoth(a, b));
    ASSERT_EQ(a->Ask("notice"), "OK");
    ASSERT_EQ(a->Ask("noticetype 今晚八点\\n一起开唱"), "OK");
    ASSERT_EQ(a->Ask("noticeclick add"), "OK");
    EXPECT_EQ(a->Ask("noticelist"), "今晚八点\\n一起开唱");
    EXPECT_EQ(a->Ask("noticememo"), "");
    ASSERT_EQ(a->Ask("noticetype 今晚八点\\n一起开唱"), "OK");
    ASSERT_EQ(a->Ask("noticeclick send"), "OK");

    // 10187: the two lines as one, the line-break token between them, in GBK.
    const std::vector<std::uint8_t> sent = WaitForRequest(10187);
    ASSERT_GE(sent.size(), 34u);
    const std::string text(sent.begin() + 34, sent.end());
    EXPECT_EQ(U32(sent, 30), text.size());
    EXPECT_EQ(Gbk::ToUtf8(text), "今晚八点<BR><!--  -->一起开唱");

    // B sees the server's 8888 line in his private pane.
    const QString pane = PaneWith(*b, "private", "一起开唱");
    EXPECT_TRUE(pane.contains("发布房间公告") && pane.contains("今晚八点")) << pane.toStdString();

    // The notice A saved is in his own folder and comes back, as two lines, in a new editor.
    EXPECT_TRUE(fs::exists(dir_.path().toStdString() + "/a/10001/测试房间.dat"));
    ASSERT_EQ(a->Ask("notice"), "OK");
    EXPECT_EQ(a->Ask("noticelist"), "今晚八点|一起开唱");
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

TEST_F(RoomManageTwoPrograms, TheOwnerChangesTheRoomAndManagesItsLists) {
    ASSERT_EQ(ServerAnswer("listed manager 50002 阿强"), "OK");
    ASSERT_EQ(ServerAnswer("listed temp 50001 小美"), "OK");
    ASSERT_EQ(ServerAnswer("listed black 66666 捣乱的人"), "OK");
    ASSERT_EQ(ServerAnswer("listed ip 0 192.0.2.77"), "OK");
    Program *a = nullptr, *b = nullptr;
    ASSERT_NO_FATAL_FAILURE(EnterBoth(a, b));
    const auto record = TRoomInfo_Chat::Read(FromHex(ServerAnswer("roomrecord 205")), 0);
    ASSERT_TRUE(record);

    // "房间信息": 80001, then the window with the room's record.
    ASSERT_EQ(a->Ask("roommng"), "OK");
    EXPECT_EQ(WaitForRequest(80001).size(), 26u);
    EXPECT_EQ(AskUntil(*a, "mng", [](const QString& s) { return s != "NONE"; }),
              "房间管理|基本资料");
    EXPECT_EQ(a->Ask("mngfield EdtRoomId"), "205");
    EXPECT_EQ(a->Ask("mngfield EdtRoomName"), "测试房间");
    EXPECT_EQ(a->Ask("mngfield MemoRoomNote"), "欢迎来到测试房间");
    // The owner of record is the scripted server's own (20205); 10001 manages it by its role.
    EXPECT_EQ(a->Ask("mngfield edtRoomUserID"), "!20205");
    EXPECT_EQ(a->Ask("mngfield cboGift"), "5");
    EXPECT_EQ(a->Ask("mngfield crb_Order1"), "0");

    // New name, description and gift speed, then "应用".
    ASSERT_EQ(a->Ask("mngset EdtRoomName 新名字"), "OK");
    ASSERT_EQ(a->Ask("mngset MemoRoomNote 今晚有活动"), "OK");
    ASSERT_EQ(a->Ask("mngpage 参数设置"), "OK");
    ASSERT_EQ(a->Ask("mngset cboGift 20"), "OK");
    ASSERT_EQ(a->Ask("mngclick btnApply"), "OK");
    const std::vector<std::uint8_t> applied = WaitForRequest(80003);
    ASSERT_EQ(applied.size(), 1071u);
    TRoomInfo_Chat expected = *record;
    expected.SetName("新名字");
    expected.SetDescription("今晚有活动");
    expected.SetGiftShowInterval(50);  // "20" a second
    const auto body = TRoomInfo_Chat::Read(applied, 26);
    ASSERT_TRUE(body);
    for (std::size_t i = 0; i < TRoomInfo_Chat::kSize; ++i)
        EXPECT_EQ(body->Bytes[i], expected.Bytes[i]) << "byte " << i << " of the record";

    // The server's 8013: both rooms show the new description.
    EXPECT_EQ(AskUntil(*a, "roommemo", [](const QString& s) { return s == "今晚有活动"; }),
              "今晚有活动");
    EXPECT_EQ(AskUntil(*b, "roommemo", [](const QString& s) { return s == "今晚有活动"; }),
              "今晚有活动");
    PaneWith(*b, "public", "房间信息已改变");

    // "用户管理": the four lists from 80026, 80011, 80008 and 80005.
    ASSERT_EQ(a->Ask("mngpage 用户管理"), "OK");
    const auto listed = [&](const char* list, const QString& want) {
        return AskUntil(*a, QStringLiteral("mnglist ") + list,
                        [&](const QString& s) { return s == want; });
    };
    EXPECT_EQ(listed("lvManager", "50002:阿强"), "50002:阿强");
    EXPECT_EQ(listed("lvTmpManager", "50001:小美"), "50001:小美");
    EXPECT_EQ(listed("lvBlackUser", "66666:捣乱的人"), "66666:捣乱的人");
    EXPECT_EQ(listed("lvBlackIP", "192.0.2.77"), "192.0.2.77");
    for (const std::uint32_t code : {80025u, 80010u, 80007u, 80004u})
        EXPECT_EQ(RequestCount(code), 1u) << code;

    // A manager added: 80012 and the server's 80040; he shows in the list once.
    ASSERT_EQ(a->Ask("mngadd btnAddMng 10002"), "OK");
    const std::vector<std::uint8_t> added = WaitForRequest(80012);
    ASSERT_EQ(added.size(), 32u);
    EXPECT_EQ(added[26] | added[27] << 8, 1);
    EXPECT_EQ(U32(added, 28), 10002u);
    EXPECT_EQ(listed("lvManager", "50002:阿强|10002:用户二"), "50002:阿强|10002:用户二");
    PaneWith(*a, "private", "被你加为管理员身份");

    // A visitor cannot be one: the server's refusal (80040 result 3) is shown.
    ASSERT_EQ(ServerAnswer("visitor 900077 游客甲"), "OK");
    ASSERT_TRUE(
        HasNode(WaitForTree(*a, [](const QString& t) { return HasNode(t, 900077); }), 900077));
    ASSERT_EQ(a->Ask("mngadd btnAddMng 900077"), "OK");
    EXPECT_EQ(U32(WaitForRequest(80012, 1), 28), 900077u);
    PaneWith(*a, "private", "游客不能被加管，操作失败！");
    EXPECT_EQ(a->Ask("mnglist lvManager"), "50002:阿强|10002:用户二");
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kal::room::test
