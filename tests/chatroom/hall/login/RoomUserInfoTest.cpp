// The chat room's profile window: what a member's profile answer shows, one window per member
// under the room window, refreshed in place when the profile comes again.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "chatroom/panels/frmUserInfo.h"
#include "messenger/core/UserRecord.h"

namespace kal::room::test {
namespace {

// HeadID is set although the window shows no head picture, so the test can tell a value left out
// on purpose from one that was never there.
TUserRecord Profile(std::uint32_t id, const char* nick, std::uint16_t sex) {
    TUserRecord r;
    r.UserID = id;
    r.NickName = nick;
    r.Sex = sex;
    r.Age = 27;
    r.Note = "爱唱歌";
    r.Country = "中国";
    r.Province = "广东";
    r.Phone = "020-1234";
    r.Mobile = "13800000000";
    r.Email = "a@b.cn";
    r.QQ = "10086";
    r.UserScore = 999;  // not a box of the room's window
    r.HeadID = 3;
    return r;
}

// A missing box gives a marker text instead of a null dereference. It also keeps the checks for an
// empty box honest: "" can only come from a box that exists.
QString Box(QWidget* w, const char* name) {
    auto* edit = w->findChild<QLineEdit*>(name);
    return edit ? edit->text() : QStringLiteral("<missing %1>").arg(name);
}

TEST(RoomUserInfoTest, AProfileFillsTheBoxesAndLeavesLevelAliasAndHeadEmpty) {
    // The room is never shown. The profile is a window in its own right, so it can be visible
    // under a hidden parent.
    QWidget room;
    TfrmUserInfo* w = TfrmUserInfo::ShowProfile(&room, Profile(5001, "小红", 1));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "查看资料");
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(Box(w, "edtUserID"), "5001");
    EXPECT_EQ(Box(w, "edtNickName"), "小红");
    EXPECT_EQ(Box(w, "edtSex"), "女");
    EXPECT_EQ(Box(w, "edtAge"), "27");
    EXPECT_EQ(w->findChild<QPlainTextEdit*>("memNote")->toPlainText(), "爱唱歌");
    EXPECT_EQ(Box(w, "edtCountry"), "中国");
    EXPECT_EQ(Box(w, "edtProvince"), "广东");
    EXPECT_EQ(Box(w, "edtPhone"), "020-1234");
    EXPECT_EQ(Box(w, "edtMobile"), "13800000000");
    EXPECT_EQ(Box(w, "edtEmail"), "a@b.cn");
    EXPECT_EQ(Box(w, "edtQQ"), "10086");
    EXPECT_EQ(Box(w, "edtUserLevel"), "");
    EXPECT_EQ(Box(w, "edtAliasName"), "");
    // Unlike the level and alias boxes, which exist but stay empty, the score has no box at all.
    EXPECT_EQ(w->findChild<QLineEdit*>("edtUserScore"), nullptr);
    EXPECT_TRUE(w->findChild<QLabel*>("ImgHead")->pixmap().isNull());
    EXPECT_NE(w->findChild<QLabel*>("lbIsVisable"), nullptr);
    // The same two pages as the messaging client's details window.
    auto* pages = w->findChild<QTabWidget*>("PageControl");
    // The count is asserted first because the tab texts below are read by index.
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), "基本信息");
    EXPECT_EQ(pages->tabText(1), "联系方式");
    EXPECT_TRUE(pages->isVisibleTo(w));
}

TEST(RoomUserInfoTest, SexZeroIsMaleAndAnyOtherValueFemale) {
    QWidget room;
    for (auto [sex, text] : {std::pair{0, "男"}, {1, "女"}, {7, "女"}}) {
        // The ids become 100, 101 and 107, so every value gets a fresh window instead of
        // refreshing the one before.
        TfrmUserInfo* w = TfrmUserInfo::ShowProfile(&room, Profile(100 + sex, "甲", sex));
        EXPECT_EQ(Box(w, "edtSex"), QString::fromUtf8(text)) << sex;
    }
}

// Windows are told apart by room and member id. Member 5001 comes twice and 5002 once, so three
// calls leave two windows.
TEST(RoomUserInfoTest, ASecondProfileOfTheSameMemberRefreshesHisOpenWindow) {
    QWidget room;
    TfrmUserInfo* first = TfrmUserInfo::ShowProfile(&room, Profile(5001, "小红", 1));
    TfrmUserInfo* other = TfrmUserInfo::ShowProfile(&room, Profile(5002, "小明", 0));
    TfrmUserInfo* again = TfrmUserInfo::ShowProfile(&room, Profile(5001, "小红红", 1));
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    // Read through the first pointer, which shows that the open window itself took the new
    // nickname.
    EXPECT_EQ(Box(first, "edtNickName"), "小红红");
    EXPECT_EQ(room.findChildren<TfrmUserInfo*>().size(), 2);
    // Another room window has windows of its own.
    QWidget otherRoom;
    EXPECT_NE(TfrmUserInfo::ShowProfile(&otherRoom, Profile(5001, "小红", 1)), first);
}

TEST(RoomUserInfoTest, UpdateDoesNothingAndCloseFreesTheWindow) {
    QWidget room;
    QPointer<TfrmUserInfo> w = TfrmUserInfo::ShowProfile(&room, Profile(5001, "小红", 1));
    QTest::mouseClick(w->findChild<QPushButton*>("btnUpdate"), Qt::LeftButton);
    // The window must have survived the update click before Box may use it.
    ASSERT_TRUE(w);
    EXPECT_EQ(Box(w, "edtNickName"), "小红");
    QTest::mouseClick(w->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
    // Closing frees the window through the event loop, so the pointer is polled for up to five
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    // Find must no longer return the closed member's window.
    EXPECT_EQ(TfrmUserInfo::Find(&room, 5001), nullptr);
}

TEST(RoomUserInfoTest, TheWindowsGoWithTheRoomWindow) {
    // Allocated on the heap so that it can be deleted in the middle of the test.
    auto* room = new QWidget;
    QPointer<TfrmUserInfo> w = TfrmUserInfo::ShowProfile(room, Profile(5001, "小红", 1));
    delete room;
    // No wait is needed here: Qt destroys child objects inside the parent's destructor.
    EXPECT_TRUE(w.isNull());
}

}  // namespace
}  // namespace kal::room::test
