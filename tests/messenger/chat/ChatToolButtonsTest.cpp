// The one-to-one window's tool buttons answer on their whole face: each is clicked at its top,
// middle and bottom rows, at window positions (the window finds the widget under the point, as
// it does for the user's mouse), and on a real desktop (Xvfb, openbox, xdotool) at screen
// positions with the window where a user had it, (11, 50).
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <iostream>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "platform/ui/WindowPlacement.h"
#include "support/RealDesktop.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr const char* kToolFaceChild = "KAL_TOOL_FACE_CHILD";
constexpr const char* kToolMenuPicture = "chat-single-tool-menu.png";

struct ToolButtonRow {
    const char* button;
    const char* menu;
};
constexpr ToolButtonRow kToolButtons[] = {
    {"xbtnVideo", "popVideo"}, {"xbtnAudio", "popAudio"}, {"xbtnFile", "popFile"},
    {"xbtnConst", "popConst"}, {"xbtnQuest", "popQuest"}, {"xbtnBoke", "popBoke"},
};

// The rows of a button's face that are clicked: its first, middle and last pixel rows inside
// the frame, at its middle column.
std::vector<std::pair<const char*, QPoint>> FacePoints(const QToolButton* b) {
    const int x = b->width() / 2;
    return {{"top", {x, 1}}, {"middle", {x, b->height() / 2}}, {"bottom", {x, b->height() - 2}}};
}

class ChatToolButtons : public ChatWindowsTest {
protected:
    // Clicks every button at each of its rows with `click` (a point in the button) and says
    // which clicks opened no menu.
    std::vector<std::string> DeadSpots(TfrmChatSingle* w,
                                       const std::function<bool(QToolButton*, QPoint)>& click) {
        std::vector<std::string> dead;
        for (const ToolButtonRow& row : kToolButtons) {
            auto* button = w->findChild<QToolButton*>(row.button);
            auto* menu = w->findChild<QMenu*>(row.menu);
            if (!button || !menu) {
                dead.push_back(std::string(row.button) + " missing");
                continue;
            }
            for (const auto& [name, point] : FacePoints(button)) {
                const std::string where = std::string(row.button) + " " + name;
                if (!click(button, point)) {
                    dead.push_back(where + " (the click failed)");
                    continue;
                }
                if (!WaitFor([&] { return menu->isVisible(); }, 3000)) dead.push_back(where);
                menu->hide();
                WaitFor([&] { return !menu->isVisible(); }, 3000);
            }
        }
        return dead;
    }

    TfrmChatSingle* OpenWindow() {
        TfrmChatIM& a = LogIn(kUserA);
        TfrmChatSingle* w = GetChatSingleForm(a, kUserB);
        if (!w) return nullptr;
        w->move(11, 50);
        w->show();
        w->raise();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w)) return nullptr;
        // Under a window manager the window may still be moved beside the main window once it
        // is framed; a click meanwhile would land where it no longer is.
        if (!WaitFor([w] { return !PlacementWatching(w); }, 15000)) return nullptr;
        return w;
    }
};

TEST_F(ChatToolButtons, EveryToolButtonOpensItsMenuFromTopToBottom) {
    TfrmChatSingle* w = OpenWindow();
    ASSERT_NE(w, nullptr);
    // A press and release at the window's point: the window decides which widget is there.
    const auto atWindowPoint = [w](QToolButton* b, QPoint p) {
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, b->mapTo(w, p));
        return true;
    };
    EXPECT_EQ(DeadSpots(w, atWindowPoint), std::vector<std::string>{});
}

// The same with real clicks on a real desktop, and a picture of an open menu to look at.
TEST_F(ChatToolButtons, EveryToolButtonOpensItsMenuUnderRealClicks) {
    if (!IsXvfbChild(kToolFaceChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(ScreenshotDir() + "/" + kToolMenuPicture);
        const auto child = RunUnderXvfb(
            kToolFaceChild, "ChatToolButtons.EveryToolButtonOpensItsMenuUnderRealClicks",
            QSize(1600, 1000));
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        EXPECT_EQ(child->exitCode, 0) << child->output;
        EXPECT_NE(child->output.find("[  PASSED  ] 1 test"), std::string::npos) << child->output;
        EXPECT_TRUE(QFile::exists(ScreenshotDir() + "/" + kToolMenuPicture));
        return;
    }
    WindowManager wm;
    QString why;
    ASSERT_TRUE(wm.Start(&why)) << why.toStdString();
    TfrmChatSingle* w = OpenWindow();
    ASSERT_NE(w, nullptr);
    const auto realClick = [](QToolButton* b, QPoint p) { return XClick(b->mapToGlobal(p)); };
    EXPECT_EQ(DeadSpots(w, realClick), std::vector<std::string>{});

    // The video menu, opened from the button's top row, on the screen.
    auto* video = w->findChild<QToolButton*>("xbtnVideo");
    auto* menu = w->findChild<QMenu*>("popVideo");
    ASSERT_TRUE(XClick(video->mapToGlobal(QPoint(video->width() / 2, 1))));
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 3000));
    Settle();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_TRUE(shot.copy(0, 0, 700, 500).save(ScreenshotDir() + "/" + kToolMenuPicture));
    menu->hide();
}

}  // namespace
}  // namespace kal::test
