// The windows of the messaging client on a real desktop (Xvfb with openbox) at two screen
// sizes: each opens with its whole frame on the screen's usable area, beside (not under) the
// main window that stays on top, and a second window of a kind apart from the first. The setup
// wizard that "视频设置" starts, a program of its own, stands so as well.
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <csignal>
#include <set>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/core/CommandSender.h"
#include "platform/ui/WindowPlacement.h"
#include "support/WindowManager.h"
#include "support/XDesktop.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr const char* kPlacementChild = "KAL_PLACEMENT_CHILD";

class WindowPlacementDesktop : public ChatWindowsTest {
protected:
    static std::set<QWidget*> Shown() {
        std::set<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) shown.insert(w);
        return shown;
    }

    // The window that `open` brings up, once the window manager has framed it; null when none
    // came within the wait.
    static QWidget* Opened(const std::function<void()>& open) {
        const std::set<QWidget*> before = Shown();
        open();
        QWidget* opened = nullptr;
        WaitFor(
            [&] {
                for (QWidget* w : Shown())
                    if (!before.count(w) && w->windowType() != Qt::Popup &&
                        w->windowType() != Qt::ToolTip)
                        opened = w;
                return opened && Framed(opened);
            },
            20000);
        // The placement's second look follows the frame; let it run.
        Settle();
        QTest::qWait(0);
        return opened;
    }

    static TUserRecord Stranger(std::uint32_t id, const char* nick) {
        TUserRecord stranger;
        stranger.UserID = id;
        stranger.NickName = nick;
        stranger.GroupID = -2;
        return stranger;
    }

    static bool Framed(const QWidget* w) {
        return w->isVisible() && w->frameGeometry() != w->geometry();
    }

    static void Trigger(TfrmChatIM& main, const char* actionName) {
        auto* action = main.findChild<QAction*>(actionName);
        ASSERT_NE(action, nullptr) << actionName;
        action->trigger();
    }

    // What B, the host, sends A when it invites A into a multi-person video chat.
    void InviteToMultiChat() {
        TUserRecord host;
        host.UserID = kUserB;
        host.NickName = "用户二";
        ASSERT_TRUE(server_->SendCommandTo(
            kUserA, BuildAVRequest(host, kUserA, "424242", true, ImLoopback(), 9100)));
    }

    // The setup wizard's window (another program) once openbox has framed it; its frame.
    static std::optional<QRect> WizardFrame(QString* window) {
        const QString display = qEnvironmentVariable("DISPLAY");
        std::optional<QRect> frame;
        WaitFor(
            [&] {
                *window = RunOnDisplay(display, "xdotool",
                                       {"search", "--onlyvisible", "--class", "Calibra"})
                              .section('\n', 0, 0);
                frame = window->isEmpty() ? std::nullopt : FrameOnDisplay(display, *window);
                return frame.has_value();
            },
            60000);
        return frame;
    }

    // Ends the wizard that the test's click started: the process that shows the window, once
    // it is sure that this is the wizard of the program folder.
    static void EndWizard(const QString& window) {
        const pid_t pid =
            RunOnDisplay(qEnvironmentVariable("DISPLAY"), "xdotool", {"getwindowpid", window})
                .trimmed()
                .toInt();
        if (pid <= 0) return;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (ec || exe.filename() != "Calibra") return;
        ::kill(pid, SIGTERM);
        if (!WaitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); },
                     10000))
            ::kill(pid, SIGKILL);
    }
};

TEST_F(WindowPlacementDesktop, EveryWindowOpensOnTheScreenBesideTheMainWindow) {
    if (!IsXvfbChild(kPlacementChild)) {
        QDir().mkpath(ScreenshotDir());
        for (const QSize screen : {QSize(1024, 768), QSize(1600, 1000)}) {
            SCOPED_TRACE(screen.width());
            const auto child = RunUnderXvfb(
                kPlacementChild,
                "WindowPlacementDesktop.EveryWindowOpensOnTheScreenBesideTheMainWindow", screen);
            if (!child) GTEST_SKIP() << "xvfb-run is not installed";
            EXPECT_EQ(child->exitCode, 0) << child->output;
        }
        return;
    }

    const auto wm = StartWindowManager();
    ASSERT_TRUE(wm) << "openbox did not come up";
    InstallWindowPlacement();
    TfrmChatIM& main = LogIn(kUserA);
    const QRect available = main.screen()->availableGeometry();
    // While openbox frames the window it reports it for a moment inside the new frame at the
    // screen's corner: the window's place is read once it stands framed on the screen (bounded).
    ASSERT_TRUE(WaitFor([&] { return Framed(&main); }, 20000));
    WaitFor([&] { return Framed(&main) && available.contains(main.frameGeometry()); }, 5000);
    const QRect mainFrame = main.frameGeometry();
    EXPECT_TRUE(available.contains(mainFrame))
        << "main window off the screen: " << mainFrame.x() << ',' << mainFrame.y() << ' '
        << mainFrame.width() << 'x' << mainFrame.height();

    struct Opening {
        const char* name;
        std::function<void()> open;
    };
    const Opening openings[] = {
        {"chat window", [&] { emit main.OpenChatRequested(kUserB); }},
        {"temporary chat", [&] { GetChatTempForm(main, Stranger(kStranger, "路人甲")); }},
        {"second temporary chat", [&] { GetChatTempForm(main, Stranger(kBlacklisted, "黑名单")); }},
        {"查找用户", [&] { Trigger(main, "Finder"); }},
        {"个人设置", [&] { Trigger(main, "Setting"); }},
        {"聊天记录", [&] { Trigger(main, "HistoryChat"); }},
        {"群", [&] { emit main.OpenCrowdRequested(5002); }},
        {"多人视频聊天", [&] { InviteToMultiChat(); }},
    };
    std::vector<std::pair<std::string, QWidget*>> opened;
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        QWidget* w = Opened(o.open);
        ASSERT_NE(w, nullptr) << "nothing opened";
        opened.emplace_back(o.name, w);
    }

    // "视频设置" starts the setup wizard, a program of its own, from the program folder.
    if (const char* bin = std::getenv("KAL_TEST_BIN_DIR"))
        std::filesystem::create_symlink(std::filesystem::path(bin) / "Calibra",
                                        ProgramDir() / "Calibra");
    Trigger(main, "AVSet");
    QString wizard;
    std::optional<QRect> wizardFrame = WizardFrame(&wizard);

    // A window may be moved once more when its real frame arrives: wait for that (bounded),
    // then read where it stands.
    const auto roomBesideMain = [&](const QRect& frame) {
        return frame.width() <=
               std::max(mainFrame.x() - available.x(), available.right() - mainFrame.right());
    };
    const auto placed = [&](const QWidget* w) {
        const QRect frame = w->frameGeometry();
        return available.contains(frame) &&
               (!roomBesideMain(frame) || !frame.intersects(main.frameGeometry()));
    };
    WaitFor(
        [&] {
            if (!wizard.isEmpty())
                wizardFrame = FrameOnDisplay(qEnvironmentVariable("DISPLAY"), wizard);
            return std::all_of(opened.begin(), opened.end(),
                               [&](const auto& o) { return placed(o.second); }) &&
                   (!wizardFrame || (available.contains(*wizardFrame) &&
                                     (!roomBesideMain(*wizardFrame) ||
                                      !wizardFrame->intersects(main.frameGeometry()))));
        },
        5000);
    const QString picture = QStringLiteral("%1/window-placement-%2x%3.png")
                                .arg(ScreenshotDir())
                                .arg(main.screen()->geometry().width())
                                .arg(main.screen()->geometry().height());
    main.screen()->grabWindow(0).save(picture);
    {
        SCOPED_TRACE("Calibra");
        EndWizard(wizard);
        EXPECT_TRUE(wizardFrame) << "no wizard window was framed";
    }
    if (wizardFrame) {
        SCOPED_TRACE("Calibra");
        EXPECT_TRUE(available.contains(*wizardFrame))
            << "frame " << wizardFrame->x() << ',' << wizardFrame->y() << ' '
            << wizardFrame->width() << 'x' << wizardFrame->height();
        if (roomBesideMain(*wizardFrame)) {
            EXPECT_FALSE(wizardFrame->intersects(main.frameGeometry()))
                << "under the main window at " << wizardFrame->x() << ',' << wizardFrame->y();
        }
    }
    for (const auto& [name, w] : opened) {
        SCOPED_TRACE(name);
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(available.contains(frame))
            << "frame " << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x'
            << frame.height() << " on " << available.width() << 'x' << available.height();
        // A window wider than the room beside the main window cannot help lying partly under.
        if (roomBesideMain(frame)) {
            EXPECT_FALSE(frame.intersects(main.frameGeometry()))
                << "under the main window at " << frame.x() << ',' << frame.y();
        }
    }
    // Two windows of one kind never stand on one another.
    const QRect first = opened[1].second->frameGeometry();
    const QRect second = opened[2].second->frameGeometry();
    EXPECT_GE((first.topLeft() - second.topLeft()).manhattanLength(), kCascadeStep);

    // The main window where its user dragged it, the middle of the screen, where the wizard
    // would stand centred: the wizard, a program of its own, opens beside it all the same
    // wherever there is room.
    main.move(available.center() - QPoint(mainFrame.width() / 2, mainFrame.height() / 2));
    ASSERT_TRUE(WaitFor(
        [&] { return std::abs(main.frameGeometry().center().x() - available.center().x()) < 8; },
        10000));
    const QRect middle = main.frameGeometry();
    Trigger(main, "AVSet");
    QString again;
    std::optional<QRect> beside = WizardFrame(&again);
    const bool room = beside && beside->width() <= std::max(middle.x() - available.x(),
                                                            available.right() - middle.right());
    WaitFor(
        [&] {
            beside = FrameOnDisplay(qEnvironmentVariable("DISPLAY"), again);
            return beside && available.contains(*beside) && (!room || !beside->intersects(middle));
        },
        5000);
    main.screen()->grabWindow(0).save(QStringLiteral("%1/window-placement-wizard-%2x%3.png")
                                          .arg(ScreenshotDir())
                                          .arg(main.screen()->geometry().width())
                                          .arg(main.screen()->geometry().height()));
    EndWizard(again);
    ASSERT_TRUE(beside) << "no second wizard window was framed";
    EXPECT_TRUE(available.contains(*beside));
    if (room) {
        EXPECT_FALSE(beside->intersects(middle))
            << "under the main window at " << beside->x() << ',' << beside->y();
    }
}

}  // namespace
}  // namespace kal::test
