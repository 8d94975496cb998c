// Pictures of the room window on a real X server (xvfb), for a person to look at: the window
// with its member trees, tabs and microphone panels (two slots open, two closed),
// build/screenshots/room-window.png, and a member's menu opened over it,
// build/screenshots/room-member-menu.png. The test runs itself again under xvfb-run; the child
// draws and saves, with the installed pictures of build/bin.
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

#include "RoomWindowRig.h"
#include "chatroom/room/window/SubMenu.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

constexpr const char* kRoomScreenshotChild = "KAL_ROOM_SCREENSHOT_CHILD";

// A room as a person finds it: members of several levels, a manager, one in the queue.
std::vector<TUserInfo_Chat> LivelyRoom() {
    std::vector<TUserInfo_Chat> members = UsualMembers();
    members.push_back(MakeUser(5003, "音乐达人", 3));
    members.push_back(MakeUser(5004, "夜猫子", 8));
    members.push_back(MakeUser(6001, "管理员阿强", 15, 5));
    members.push_back(MakeUser(900001, "游客900001", 16));
    return members;
}

class RoomWindowScreenshots : public RoomWindowRig {
protected:
    // Runs the named test under xvfb and checks the picture it saved.
    void RunChild(const char* test, const QString& file) {
        QDir().mkpath(kal::test::ScreenshotDir());
        QFile::remove(file);
        const auto child = kal::test::RunUnderXvfb(kRoomScreenshotChild,
                                                   QStringLiteral("RoomWindowScreenshots.") + test);
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QImage shot(file);
        ASSERT_FALSE(shot.isNull()) << file.toStdString();
        EXPECT_GE(shot.width(), 1000);
    }
    // The joined room, laid out at a size a person uses, painted.
    TfrmChatMulti& ShownRoom() {
        // The installation's pictures (member trees, panels).
        if (const char* bin = std::getenv("KAL_TEST_BIN_DIR")) Folders::SetProgramDir(bin);
        TfrmChatMulti& w = Joined(0x05, LivelyRoom());
        w.resize(1100, 680);
        w.move(20, 20);
        w.activateWindow();
        QTest::qWait(800);  // the window manager and the first paint
        return w;
    }
};

TEST_F(RoomWindowScreenshots, TheRoomWindowWithItsTreesTabsAndPanels) {
    const QString file = kal::test::ScreenshotDir() + "/room-window.png";
    if (!kal::test::IsXvfbChild(kRoomScreenshotChild))
        return RunChild("TheRoomWindowWithItsTreesTabsAndPanels", file);
    TfrmChatMulti& w = ShownRoom();
    EXPECT_EQ(w.pcUsers->tabText(0), "朋友(7)");
    ASSERT_TRUE(w.grab().save(file, "PNG"));
}

TEST_F(RoomWindowScreenshots, TheMemberMenuOverTheRoomWindow) {
    const QString file = kal::test::ScreenshotDir() + "/room-member-menu.png";
    if (!kal::test::IsXvfbChild(kRoomScreenshotChild))
        return RunChild("TheMemberMenuOverTheRoomWindow", file);
    TfrmChatMulti& w = ShownRoom();
    ASSERT_FALSE(w.OpenMemberMenuAt(5002).isEmpty());
    QTest::qWait(500);
    // The menu is a window of its own: the picture is of the screen round the room window.
    const QRect area = w.frameGeometry().united(w.UserMenu->frameGeometry());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                      area.width(), area.height());
    ASSERT_TRUE(shot.save(file, "PNG"));
}

}  // namespace
}  // namespace kal::room::test
