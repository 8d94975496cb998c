// 88vox on a desktop as a person meets it: an X server at two screen sizes with openbox
// framing the windows, the real program beside the scripted hall server program, and the real
// mouse clicking at screen positions (xdotool). The test hook only says where things are and
// what the program shows; every click in the room is the mouse's. Pictures go to
// build/screenshots/desktop-*.png, for a person to look at.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "chatroom/hall/RoomFolders.h"
#include "chatroom/hall/RoomProgram.h"
#include "messenger/core/LaunchWords.h"
#include "platform/base/Keys.h"
#include "platform/ipc/LocalEndpoint.h"
#include "support/ChildProcess.h"
#include "support/WaitFor.h"
#include "support/XDesktop.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kal::test::XDesktop;

constexpr std::uint32_t kOwnerId = 20205;  // the README's owner of room 205
constexpr char kOwnerPassword[] = "owner205";
constexpr char kEmptyPage[] = "<html><body></body></html>";

QRect RectOf(const QString& answer) {
    const QStringList n = answer.split(' ');
    if (n.size() != 4) return {};
    return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
}

// Share of the pixels in which two pictures of one size differ.
double Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
    return static_cast<double>(differing) / (a.width() * a.height());
}

// The hall server program and one 88vox on a desktop, logged in with the words the messaging
// client would hand it.
class Session {
public:
    Session(const XDesktop& desk, std::uint32_t userId, const std::string& password,
            const QString& page = {}, const QStringList& unset = {}) {
        if (!dir_.isValid()) return;
        const QString dataDir = dir_.path();
        std::vector<std::string> args{(BinDir() / ".." / "tests" / "hall_server").string(),
                                      "--keys", (BinDir() / "Keys.ini").string()};
        if (!page.isEmpty()) {
            args.push_back("--page");
            args.push_back(page.toStdString());
        }
        server_ = std::make_unique<kal::test::ChildProcess>(args);
        std::istringstream ports(server_->ReadLine(30000));
        std::string word;
        unsigned hall = 0, room1 = 0, room2 = 0, room3 = 0;
        if (!(ports >> word >> hall >> room1 >> room2 >> room3)) return;
        WriteText(fs::path(dataDir.toStdString()) / "Config.ini",
                  "[ServerHall]\nPortHall=" + std::to_string(hall) + "\nPortRoom1=" +
                      std::to_string(room1) + "\nPortRoom2=" + std::to_string(room2) +
                      "\nPortRoom3=" + std::to_string(room3) + "\n");
        const QString input = dataDir + "/stdin";
        WriteText(input.toStdString(), MakeLaunchWords(userId, password).Line());
        program_ = std::make_unique<Program>(dataDir, input, desk.Env(), unset);
        started_ = true;
    }
    ~Session() {
        if (!program_) return;
        if (::testing::Test::HasFailure())
            std::cerr << "--- 88vox said ---\n" << program_->Said().toStdString() << "---\n";
        if (!quit_) program_->Ask("quit");
    }
    // Ends the program as its user would and waits for its end.
    void Quit() {
        quit_ = true;
        program_->Ask("quit");
        program_->Finish();
    }

    bool Started() const { return started_; }
    Program& App() { return *program_; }
    kal::test::ChildProcess& Server() { return *server_; }

    // Asks until the answer is neither WAIT nor empty (bounded); the last answer.
    QString AskUntil(const QString& command, const std::function<bool(const QString&)>& good,
                     std::chrono::milliseconds limit = 60s) {
        QString answer;
        kal::test::WaitFor(
            [&] {
                answer = program_->Ask(command);
                return good(answer);
            },
            limit);
        return answer;
    }
    QRect Where(const QString& what) {
        return RectOf(AskUntil(
            what, [](const QString& a) { return !a.startsWith("WAIT") && !a.isEmpty(); }, 30s));
    }
    // The hall server's room requests of that code so far.
    int Requests(std::uint32_t code) {
        server_->WriteLine("requests");
        int count = 0;
        std::string line;
        const std::string prefix = "REQUEST " + std::to_string(code) + " ";
        while ((line = server_->ReadLine(10000)) != "END" && !line.empty())
            if (line.rfind(prefix, 0) == 0) ++count;
        return count;
    }

    // The hall, logged in with its page shown: that element of the page on the screen.
    QRect HallLink(const QString& id) {
        return RectOf(AskUntil("pagelink " + id, [](const QString& a) {
            return !a.isEmpty() && a != "WAIT" && a != "NONE";
        }));
    }
    // Whether a room window shows (waiting for one, bounded).
    bool InRoom() {
        return AskUntil("room", [](const QString& a) { return a != "NONE" && !a.isEmpty(); }) !=
               "NONE";
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<kal::test::ChildProcess> server_;
    std::unique_ptr<Program> program_;
    bool started_ = false;
    bool quit_ = false;
};

class RoomDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (BinDir().empty()) GTEST_SKIP() << "KAL_TEST_BIN_DIR is not set (run through ctest)";
        Keys::SetFile(BinDir() / "Keys.ini");
        QDir().mkpath(kal::test::ScreenshotDir());
    }
    void TearDown() override { Keys::SetFile({}); }

    void RoomOverTheHall(QSize size);

    static void Save(const QImage& image, const QString& name) {
        ASSERT_TRUE(image.save(kal::test::ScreenshotDir() + "/desktop-" + name + ".png"));
    }

    // The screen once two pictures in a row agree on `region` (the room has finished drawing).
    static QImage Settled(const XDesktop& desk, const QRect& region) {
        QImage last = desk.Grab();
        QImage now;
        kal::test::WaitFor(
            [&] {
                now = desk.Grab();
                const bool same = now.copy(region) == last.copy(region);
                last = now;
                return same;
            },
            20s);
        return now;
    }
};

// The hall window's frame (title bar included) lies inside the screen, and the window is of
// the ASCII class "88vox".
void ExpectHallWindowInside(const XDesktop& desk) {
    QStringList windows;
    kal::test::WaitFor([&] { return !(windows = desk.Windows("88vox")).isEmpty(); }, 30s);
    ASSERT_FALSE(windows.isEmpty()) << "no visible window of class 88vox";
    const QString hall = desk.WindowsNamed(QStringLiteral("房间大厅")).value(0);
    ASSERT_FALSE(hall.isEmpty());
    std::optional<QRect> frame;
    // The frame is known once openbox has put it around the window; the window may still move
    // into place after that.
    kal::test::WaitFor(
        [&] {
            frame = desk.Frame(hall);
            return frame && QRect(QPoint(0, 0), desk.Size()).contains(*frame);
        },
        20s);
    ASSERT_TRUE(frame) << desk.Property(hall, "_NET_FRAME_EXTENTS").toStdString();
    EXPECT_TRUE(QRect(QPoint(0, 0), desk.Size()).contains(*frame))
        << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x"
        << frame->height() << " on " << desk.Size().width() << "x" << desk.Size().height();
    EXPECT_EQ(desk.Property(hall, "WM_CLASS"),
              QStringLiteral("WM_CLASS(STRING) = \"88vox\", \"88vox\""));
}

// The room over the hall on a screen of that size: no pixel of the hall page in the room's
// left column or tool bar, every caption whole, the tool bar's buttons answering the mouse,
// and back in the hall its page and its links as before.
void RoomDesktopTest::RoomOverTheHall(QSize size) {
    const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    SCOPED_TRACE(tag.toStdString());
    XDesktop desk(size);
    ASSERT_TRUE(desk.Ready()) << desk.Why().toStdString();

    // The room over an empty hall page: what the left column and the tool bar look like
    // with nothing behind them.
    QImage emptyLeft, emptyTools;
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString page = dir.filePath("empty.html");
        WriteText(page.toStdString(), kEmptyPage);
        Session s(desk, kOwnerId, kOwnerPassword, page);
        ASSERT_TRUE(s.Started());
        ASSERT_TRUE(kal::test::WaitFor([&] { return s.App().Ask("enter 205") == "OK"; }, 60s));
        ASSERT_TRUE(s.InRoom());
        const QRect left = s.Where("where pnlLeft");
        const QRect tools = s.Where("where FunctionPanel");
        ASSERT_FALSE(left.isEmpty());
        desk.MoveTo(QPoint(size.width() - 2, size.height() - 2));
        const QImage screen = Settled(desk, left.united(tools));
        emptyLeft = screen.copy(left);
        emptyTools = screen.copy(tools);
    }

    Session s(desk, kOwnerId, kOwnerPassword);
    ASSERT_TRUE(s.Started());
    const QRect enter = s.HallLink("enter");
    ASSERT_FALSE(enter.isEmpty());
    ASSERT_NO_FATAL_FAILURE(ExpectHallWindowInside(desk));
    Save(Settled(desk, QRect(QPoint(0, 0), size)), "hall-" + tag);

    // Into room 205 through the page's link.
    desk.Click(enter.center());
    const auto entered = std::chrono::steady_clock::now();
    const bool inRoom = s.InRoom();
    if (!inRoom) Save(desk.Grab(), "failed-entry-" + tag);
    ASSERT_TRUE(inRoom) << "link at " << enter.x() << "," << enter.y();
    const QRect left = s.Where("where pnlLeft");
    const QRect tools = s.Where("where FunctionPanel");
    desk.MoveTo(QPoint(size.width() - 2, size.height() - 2));
    const QImage room = Settled(desk, left.united(tools));
    Save(room, "room-" + tag);
    EXPECT_LT(Difference(room.copy(left), emptyLeft), 0.005)
        << "the hall page shows in the left column";
    EXPECT_LT(Difference(room.copy(tools), emptyTools), 0.005)
        << "the hall page shows in the tool bar";
    EXPECT_EQ(s.App().Ask("pagelink enter"), "NONE") << "the page is not hidden";
    EXPECT_EQ(s.App().Ask("clipped").toStdString(), "OK");

    // The tool bar's buttons, clicked where they are on the screen.
    desk.Click(s.Where("where btnTool7").center());  // 骰子
    EXPECT_TRUE(kal::test::WaitFor([&] { return s.Requests(81041) == 1; }, 20s))
        << "no dice went to the room server";
    desk.Click(s.Where("where btnTool8").center());  // 送礼
    EXPECT_FALSE(s.AskUntil(
                     "where frmGive", [](const QString& a) { return a != "NONE"; }, 20s) == "NONE")
        << "the gift panel did not open";
    Save(desk.Grab(), "gift-panel-" + tag);
    // 兑换礼品 and 清屏 are made but not shown in the tool bar: nothing to click there.
    EXPECT_EQ(s.App().Ask("where btnTool9"), "NONE");
    EXPECT_EQ(s.App().Ask("where btnTool10"), "NONE");

    // Back to the hall: its page shows again and its link brings the room back.
    desk.Click(s.Where("where btnReturnHall").center());
    const QRect again = s.HallLink("enter");
    ASSERT_FALSE(again.isEmpty()) << "the page did not come back";
    Save(Settled(desk, QRect(QPoint(0, 0), size)), "hall-again-" + tag);
    EXPECT_EQ(s.App().Ask("where pnlLeft"), "NONE") << "the room still shows";
    // Two room clicks within three seconds get a warning instead: a person waits.
    const auto sinceEntry = std::chrono::steady_clock::now() - entered;
    if (sinceEntry < 3500ms) std::this_thread::sleep_for(3500ms - sinceEntry);
    desk.Click(again.center());
    EXPECT_NE(s.AskUntil(
                  "where pnlLeft", [](const QString& a) { return a != "NONE"; }, 20s),
              "NONE")
        << "the page's link did not bring the room back";
}

TEST_F(RoomDesktopTest, TheRoomCoversTheHallPageAndTakesItsOwnClicksOnALargeScreen) {
    RoomOverTheHall(QSize(1600, 1000));
}

TEST_F(RoomDesktopTest, TheRoomCoversTheHallPageAndTakesItsOwnClicksOnASmallScreen) {
    RoomOverTheHall(QSize(1024, 768));
}

// Without a runtime folder, two desktop sessions of one account each run their own 88vox, and
// what the messaging client of each display looks for finds that display's hall only.
TEST_F(RoomDesktopTest, TwoDisplaysOfOneAccountEachRunTheirOwnHall) {
    XDesktop first(QSize(1024, 768));
    XDesktop second(QSize(1024, 768));
    ASSERT_TRUE(first.Ready()) << first.Why().toStdString();
    ASSERT_TRUE(second.Ready()) << second.Why().toStdString();
    Session one(first, 10001, "pass1", {}, {"XDG_RUNTIME_DIR"});
    Session two(second, 10001, "pass1", {}, {"XDG_RUNTIME_DIR"});
    ASSERT_TRUE(one.Started() && two.Started());
    for (Session* s : {&one, &two}) {
        EXPECT_EQ(
            s->AskUntil("window", [](const QString& w) { return w.startsWith("TfrmRoomHall"); }),
            QStringLiteral("TfrmRoomHall|房间大厅(10001)"));
    }
    for (const XDesktop* d : {&first, &second}) {
        EXPECT_TRUE(kal::test::WaitFor([&] { return !d->Windows("88vox").isEmpty(); }, 30s))
            << "no hall on " << d->Display().toStdString();
    }

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    qunsetenv("XDG_RUNTIME_DIR");
    QStringList folders;
    const auto finds = [&](const XDesktop& d) {
        qputenv("DISPLAY", d.Display().toLatin1());
        folders << LocalEndpoint::Folder();
        return LocalEndpoint::Exists("TfrmRoomHall", QStringLiteral("房间大厅(10001)"));
    };
    EXPECT_TRUE(finds(first));
    EXPECT_TRUE(finds(second));
    two.Quit();
    EXPECT_TRUE(finds(first));
    EXPECT_FALSE(finds(second)) << "the second display still sees a hall";
    one.Quit();
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("DISPLAY", savedDisplay);
    folders.removeDuplicates();
    EXPECT_EQ(folders.size(), 2);
    for (const QString& folder : folders) QDir(folder).removeRecursively();
}

// The README's owner of room 205 enters it and opens its management: the room's settings and
// its user management, as pictures for a person to look at.
TEST_F(RoomDesktopTest, TheReadmesOwnerOpensTheRoomsManagement) {
    XDesktop desk(QSize(1600, 1000));
    ASSERT_TRUE(desk.Ready()) << desk.Why().toStdString();
    Session s(desk, kOwnerId, kOwnerPassword);
    ASSERT_TRUE(s.Started());
    const QRect enter = s.HallLink("enter");
    ASSERT_FALSE(enter.isEmpty());
    desk.Click(enter.center());
    ASSERT_TRUE(s.InRoom());
    ASSERT_EQ(s.App().Ask("roommng"), "OK");
    const QString info = s.AskUntil(
        "mng", [](const QString& a) { return a != "NONE" && !a.isEmpty(); }, 30s);
    ASSERT_NE(info, "NONE") << "the owner got no management window";
    Save(Settled(desk, QRect(QPoint(0, 0), desk.Size())), "owner-room-info");
    ASSERT_EQ(s.App().Ask(QStringLiteral("mngpage 用户管理")), "OK");
    EXPECT_TRUE(
        s.AskUntil(
             "mng", [](const QString& a) { return a.endsWith(QStringLiteral("用户管理")); }, 30s)
            .endsWith(QStringLiteral("用户管理")));
    Save(Settled(desk, QRect(QPoint(0, 0), desk.Size())), "owner-user-manage");
}

}  // namespace
}  // namespace kal::room::test
