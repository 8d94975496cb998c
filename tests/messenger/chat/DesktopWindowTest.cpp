// Desktop viewing in the one-to-one window and the main window, with real main windows logged in
// to the scripted server in this process: "远程桌面" and its refusals, the invitation that a
// friend's window shows (and a stranger's that nothing shows), the card's links clicked in the
// real transcript, the viewer window and its end, the close query and the marking of a card.
// The two-program stream is the end-to-end test's.
#include <arpa/inet.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSet>

#include "ChatFixture.h"
#include "DesktopTestScreen.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/peer/DesktopRecords.h"
#include "messenger/peer/PobbleXvid.h"
#include "messenger/peer/ReostHandShake.h"
#include "peers/TransServer.h"
#include "support/FakeClock.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

// A screen of four coloured quarters in place of the X screen.
class QuarterScreen final : public DesktopScreen {
public:
    QuarterScreen() : bits_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 4) {
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                const int quarter = (y >= kScreenHeight / 2 ? 2 : 0) + (x >= kScreenWidth / 2);
                static constexpr std::uint8_t kBgr[4][3] = {
                    {0, 0, 220}, {0, 200, 0}, {210, 0, 0}, {230, 230, 230}};
                std::uint8_t* p = &bits_[(static_cast<std::size_t>(y) * kScreenWidth + x) * 4];
                std::copy_n(kBgr[quarter], 3, p);
                p[3] = 0;
            }
        }
    }
    bool Grab() override { return true; }
    const std::uint8_t* Bits() const override { return bits_.data(); }
    int BytesPerLine() const override { return kScreenWidth * 4; }
    int Width() const override { return kScreenWidth; }
    int Height() const override { return kScreenHeight; }

private:
    std::vector<std::uint8_t> bits_;
};

class DesktopWindowTest : public ChatWindowsTest {
protected:
    void SetUp() override {
        ChatWindowsTest::SetUp();
        // The sessions' channels register with the transfer server at the messaging server's
        // address and the [ServerTrans] port.
        trans_.emplace();
        WriteConfig("[ServerTrans]\nPort=" + std::to_string(trans_->Port()) + "\n");
    }
    void TearDown() override {
        ChatWindowsTest::TearDown();
        trans_.reset();
    }

    // A main window logged in, sharing the stand-in screen.
    TfrmChatIM& Client(std::uint32_t id) {
        TfrmChatIM& w = LogIn(id);
        w.Desktops().Stream().SetScreenOpener([] { return std::make_unique<QuarterScreen>(); });
        return w;
    }

    // The friend's window of a main window, on the test's clock.
    TfrmChatSingle* Window(TfrmChatIM& main, std::uint32_t friendId) {
        TfrmChatSingle* w = GetChatSingleForm(main, friendId);
        if (w) w->TickClock = &clock;
        return w;
    }

    // "远程桌面" as the menu gives it.
    static void ReostStartClick(TfrmChatSingle* w) {
        w->findChild<QAction*>("tmReostStart")->trigger();
    }

    // A click on the first link of the transcript whose href starts with the prefix, as the
    // mouse gives it; false when there is none.
    static bool ClickLink(TfrmChatSingle* w, const QString& prefix) {
        return Eval(*w->Transcript(),
                    QStringLiteral("(function(){for(const a of document.querySelectorAll('a')){"
                                   "if((a.getAttribute('href')||'').startsWith('%1')){"
                                   "a.dispatchEvent(new MouseEvent('click',{bubbles:true,"
                                   "cancelable:true,view:window}));return true;}}return false;})()")
                        .arg(prefix))
            .toBool();
    }

    static int LinkCount(TfrmChatSingle* w, const QString& prefix) {
        return Eval(*w->Transcript(),
                    QStringLiteral("Array.from(document.querySelectorAll('a')).filter(a=>(a."
                                   "getAttribute('href')||'').startsWith('%1')).length")
                        .arg(prefix))
            .toInt();
    }

    std::size_t Sent(std::uint32_t code) const { return server_->RequestCount(code); }
    std::vector<std::uint8_t> LastSent(std::uint32_t code) const {
        return server_->RequestsOf(code).back().bytes;
    }

    std::optional<TransServer> trans_;
    FakeClock clock{100000};
};

// Guard, offline tip and the invitation, which goes through the configured messaging server
// with the stand-in screen's size; a friend removed meanwhile and a logged-out user get their
// refusals and send nothing.
TEST_F(DesktopWindowTest, ReostStartIsGuardedWarnsOfAnOfflineFriendAndInvitesThroughTheServer) {
    TfrmChatIM& a = Client(kUserA);
    TfrmChatSingle* w = Window(a, kUserB);
    ASSERT_NE(w, nullptr);

    ReostStartClick(w);  // B is not logged in: offline
    ASSERT_TRUE(WaitFor([&] { return Sent(cmd::DesktopInvite) == 1; }));
    const std::vector<std::uint8_t> invite = LastSent(cmd::DesktopInvite);
    ASSERT_EQ(invite.size(), 86u);
    ByteReader r(invite);
    EXPECT_EQ(r.At(26).U32(), inet_addr("127.0.0.1")) << "the configured server, never 0";
    EXPECT_EQ(r.At(30).U32(), kUserB);
    EXPECT_EQ(r.At(34).U32(), kUserA);
    EXPECT_EQ(r.At(38).U32(), static_cast<std::uint32_t>(kScreenWidth));
    EXPECT_EQ(r.At(42).U32(), static_cast<std::uint32_t>(kScreenHeight));
    EXPECT_EQ(a.RemoteDesktops().Count(), 1u);
    EXPECT_TRUE(WaitFor([&] {
        const QString text = BodyText(*w->Transcript());
        return text.contains("你的好友不在线,可能无法收到你的观看桌面请求") &&
               text.contains("开始观看桌面，请等待回应或");
    }));
    EXPECT_EQ(LinkCount(w, "RHCancel_"), 1);

    clock.Advance(2999);
    ReostStartClick(w);
    clock.Set(50000);  // the tick count went back: too soon as well
    ReostStartClick(w);
    Settle();
    EXPECT_EQ(a.RemoteDesktops().Count(), 1u);

    // The friend is gone from the list: refused, the guard counted the click.
    clock.Set(200000);
    ASSERT_TRUE(a.Core().UserStore.Edit(
        [](auto&, auto& friends, auto&) { return friends.Remove(kUserB); }));
    ReostStartClick(w);
    EXPECT_TRUE(WaitFor(
        [&] { return BodyText(*w->Transcript()).contains("该用户不是你的好友无法进行此操作"); }));
    EXPECT_EQ(a.RemoteDesktops().Count(), 1u);

    // Logged out: the message box, nothing listed.
    a.ActionOffLineExecute();
    ASSERT_TRUE(WaitFor([&] { return !a.Core().OwnUser.IsLoggedIn(); }));
    clock.Advance(3000);
    notices.clear();
    ReostStartClick(w);
    EXPECT_EQ(notices, std::vector<std::string>{"请登录后进行此操作"});
    EXPECT_EQ(a.RemoteDesktops().Count(), 1u);
    EXPECT_EQ(Sent(cmd::DesktopInvite), 1u);
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
}

// A stranger's invitation opens no window, lists nothing and makes no channel.
TEST_F(DesktopWindowTest, AStrangersInvitationDoesNothing) {
    TfrmChatIM& b = Client(kUserB);
    TfrmChatIM& stranger = Client(kStranger);
    const int registrations = trans_->Stats().registrations;
    TDesktopInvite invite;
    invite.ServerAddress = inet_addr("127.0.0.1");
    invite.TargetID = kUserB;
    invite.SharerID = kStranger;
    invite.ScreenWidth = kScreenWidth;
    invite.ScreenHeight = kScreenHeight;
    stranger.Core().SendCommand(invite.Pack(stranger.Core().OwnUser));
    ASSERT_TRUE(WaitFor([&] { return server_->RelayCount(cmd::DesktopInvite) == 1; }));
    // Whatever B's dispatcher does with it has been done once a later message has arrived.
    stranger.Core().SendCommand(invite.Pack(stranger.Core().OwnUser));
    ASSERT_TRUE(WaitFor([&] { return server_->RelayCount(cmd::DesktopInvite) == 2; }));
    Settle();
    EXPECT_EQ(FindChatSingleForm(kStranger), nullptr);
    EXPECT_EQ(b.RemoteDesktops().Count(), 0u);
    EXPECT_EQ(trans_->Stats().registrations, registrations);
}

// The whole life of a session through both main windows: the friend's window opens with the
// card, "接受" opens the viewer window at the sharer's size and answers; the sharer streams;
// the user closes the viewer window and exactly one 50018 goes, both cards end, both lists
// empty, the capture has ended.
TEST_F(DesktopWindowTest, AcceptingOpensTheViewerAndClosingItStopsTheSessionOnBothSides) {
    TfrmChatIM& a = Client(kUserA);
    TfrmChatIM& b = Client(kUserB);
    TfrmChatSingle* wa = Window(a, kUserB);
    ASSERT_NE(wa, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        const auto f = a.Core().UserStore.FindFriend(kUserB);
        return f && f->Status == kStatusOnline;
    }));
    ReostStartClick(wa);

    // B's window for A opens with the invitation's card.
    TfrmChatSingle* wb = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (wb = FindChatSingleForm(kUserA)) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return b.RemoteDesktops().Count() == 1; }));
    EXPECT_EQ(b.RemoteDesktops().GetItem(0)->Window(), wb->WindowToken());
    ASSERT_TRUE(WaitFor([&] { return LinkCount(wb, "RHAccept_") == 1; }));
    EXPECT_EQ(LinkCount(wb, "RHdecline_"), 1);
    EXPECT_TRUE(BodyText(*wb->Transcript()).contains("邀请您开始观看桌面"));

    ASSERT_TRUE(ClickLink(wb, "RHAccept_"));
    ASSERT_TRUE(WaitFor([&] { return Sent(cmd::DesktopAnswer) == 1; }));
    EXPECT_EQ(LastSent(cmd::DesktopAnswer)[34], 1) << "accepted";
    DesktopStreamBinding& viewer = b.Desktops().Stream();
    ASSERT_NE(viewer.Viewer(), nullptr);
    EXPECT_TRUE(viewer.Viewer()->isVisible());
    EXPECT_EQ(viewer.Viewer()->VideoDisp->BitmapInfo(), QSize(kScreenWidth, kScreenHeight));
    EXPECT_EQ(viewer.Role(), TDesktopState::Role::Viewer);
    DesktopStreamBinding& sharer = a.Desktops().Stream();
    ASSERT_TRUE(WaitFor([&] { return sharer.Role() == TDesktopState::Role::Sharer; }));
    EXPECT_TRUE(
        WaitFor([&] { return BodyText(*wa->Transcript()).contains("接受了您的观看桌面邀请"); }));
    EXPECT_EQ(LinkCount(wa, "RHStop_"), 1);
    EXPECT_EQ(LinkCount(wb, "RHStop_"), 1);

    // With the codec installed the sharer's frames reach the viewer's picture through the
    // transfer server; its caption follows.
    TPobbleXVIDReostClass codec;
    if (codec.Open(kScreenWidth, kScreenHeight)) {
        EXPECT_TRUE(WaitFor([&] { return !viewer.Picture().isNull(); }, 60000));
        const QImage picture = viewer.Picture();
        if (!picture.isNull()) {
            EXPECT_EQ(picture.size(), QSize(kScreenWidth, kScreenHeight));
            const QColor topLeft = picture.pixelColor(40, 30);
            EXPECT_GT(topLeft.red(), 150) << "the red quarter";
            EXPECT_LT(topLeft.green(), 80);
        }
        EXPECT_TRUE(WaitFor([&] { return viewer.Viewer()->windowTitle().contains("FPS，"); }));
    }

    // The user closes the viewer window.
    viewer.Viewer()->close();
    ASSERT_TRUE(WaitFor([&] { return Sent(cmd::DesktopStop) == 1; }));
    const std::vector<std::uint8_t> stopRecord = LastSent(cmd::DesktopStop);
    ByteReader stop(stopRecord);
    EXPECT_EQ(stop.At(26).U32(), kUserA);
    EXPECT_EQ(stop.At(30).U32(), kUserB);
    EXPECT_EQ(b.RemoteDesktops().Count(), 0u);
    EXPECT_EQ(viewer.Role(), TDesktopState::Role::None);
    ASSERT_TRUE(WaitFor([&] { return a.RemoteDesktops().Count() == 0; }));
    EXPECT_EQ(sharer.Role(), TDesktopState::Role::None) << "the capture thread has been joined";
    EXPECT_TRUE(WaitFor([&] {
        return BodyText(*wa->Transcript()).contains("（已结束）") &&
               BodyText(*wa->Transcript()).contains("结束了观看桌面。");
    }));
    EXPECT_TRUE(WaitFor([&] { return BodyText(*wb->Transcript()).contains("（已结束）"); }));
    EXPECT_EQ(LinkCount(wa, "RHStop_") + LinkCount(wb, "RHStop_"), 0);
    Settle();
    EXPECT_EQ(Sent(cmd::DesktopStop), 1u) << "the other side sent nothing back";
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
}

// "结束" on the sharer's card: one 50018; the viewer's session stops by the peer, its window
// closes without sending anything back, and a new invitation can run the stream again.
TEST_F(DesktopWindowTest, StoppingFromTheSharersCardClosesTheViewerAndNothingComesBack) {
    TfrmChatIM& a = Client(kUserA);
    TfrmChatIM& b = Client(kUserB);
    TfrmChatSingle* wa = Window(a, kUserB);
    ASSERT_TRUE(WaitFor([&] {
        const auto f = a.Core().UserStore.FindFriend(kUserB);
        return f && f->Status == kStatusOnline;
    }));
    TfrmChatSingle* wb = nullptr;
    const auto startSession = [&](std::size_t answers) {
        ReostStartClick(wa);
        ASSERT_TRUE(WaitFor([&] { return (wb = FindChatSingleForm(kUserA)) != nullptr; }));
        ASSERT_TRUE(WaitFor([&] { return LinkCount(wb, "RHAccept_") == 1; }));
        ASSERT_TRUE(ClickLink(wb, "RHAccept_"));
        ASSERT_TRUE(WaitFor([&] { return Sent(cmd::DesktopAnswer) == answers; }));
        ASSERT_TRUE(WaitFor([&] { return LinkCount(wa, "RHStop_") == 1; }));
    };
    startSession(1);
    QPointer<TReostForm> viewer = b.Desktops().Stream().Viewer();
    ASSERT_TRUE(viewer);

    ASSERT_TRUE(ClickLink(wa, "RHStop_"));
    ASSERT_TRUE(WaitFor([&] { return b.RemoteDesktops().Count() == 0; }));
    EXPECT_EQ(a.RemoteDesktops().Count(), 0u);
    EXPECT_EQ(a.Desktops().Stream().Role(), TDesktopState::Role::None);
    EXPECT_EQ(b.Desktops().Stream().Role(), TDesktopState::Role::None);
    EXPECT_TRUE(!viewer || !viewer->isVisible());
    EXPECT_TRUE(WaitFor([&] { return BodyText(*wb->Transcript()).contains("结束了观看桌面。"); }));
    Settle();
    EXPECT_EQ(Sent(cmd::DesktopStop), 1u) << "the closed viewer window sent nothing back";
    EXPECT_TRUE(WaitFor([&] { return !viewer; })) << "the window freed itself";

    clock.Advance(3000);
    startSession(2);
    EXPECT_EQ(b.Desktops().Stream().Role(), TDesktopState::Role::Viewer);
    ASSERT_TRUE(
        WaitFor([&] { return a.Desktops().Stream().Role() == TDesktopState::Role::Sharer; }));
    ASSERT_TRUE(ClickLink(wb, "RHStop_"));
    ASSERT_TRUE(WaitFor([&] { return a.RemoteDesktops().Count() == 0; }));
    EXPECT_EQ(Sent(cmd::DesktopStop), 2u);
    EXPECT_EQ(a.Desktops().Stream().Role(), TDesktopState::Role::None);

    // Main windows that go while a session runs take its stream and viewer window with them.
    clock.Advance(3000);
    startSession(3);
    ASSERT_TRUE(
        WaitFor([&] { return a.Desktops().Stream().Role() == TDesktopState::Role::Sharer; }));
    viewer = b.Desktops().Stream().Viewer();
    ASSERT_TRUE(viewer);
    windows_.clear();
    Settle();
    EXPECT_FALSE(viewer);
}

// A declined invitation: the viewer's card and the sharer's card are marked, their links gone.
TEST_F(DesktopWindowTest, DecliningMarksBothCardsWithoutLinks) {
    TfrmChatIM& a = Client(kUserA);
    TfrmChatIM& b = Client(kUserB);
    TfrmChatSingle* wa = Window(a, kUserB);
    ReostStartClick(wa);
    TfrmChatSingle* wb = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (wb = FindChatSingleForm(kUserA)) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return LinkCount(wb, "RHdecline_") == 1; }));
    ASSERT_TRUE(ClickLink(wb, "RHdecline_"));
    ASSERT_TRUE(WaitFor([&] { return a.RemoteDesktops().Count() == 0; }));
    EXPECT_EQ(b.RemoteDesktops().Count(), 0u);
    EXPECT_EQ(LastSent(cmd::DesktopAnswer)[34], 0);
    EXPECT_TRUE(WaitFor(
        [&] { return BodyText(*wb->Transcript()).contains("接受 或 拒绝 该邀请。（已拒绝）"); }));
    EXPECT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("（已被拒绝）"); }));
    EXPECT_EQ(LinkCount(wa, "RH") + LinkCount(wb, "RH"), 0);
    EXPECT_EQ(a.Desktops().Stream().Role(), TDesktopState::Role::None);
    EXPECT_EQ(b.Desktops().Stream().Viewer(), nullptr);
}

// The close query's second step: asked while a session with the friend exists; "no" keeps
// both, "yes" stops the session (50018) and still keeps the window; the next close closes it.
TEST_F(DesktopWindowTest, CloseQueryAsksToEndTheDesktopSessionFirst) {
    TfrmChatIM& a = Client(kUserA);
    QPointer<TfrmChatSingle> w = Window(a, kUserB);
    ReostStartClick(w);
    ASSERT_EQ(a.RemoteDesktops().Count(), 1u);
    const std::string question = "你有一个观看桌面任务尚未结束, 是否现在结束?";

    answers = {false};
    w->close();
    Settle();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(questions, std::vector<std::string>{question});
    EXPECT_EQ(a.RemoteDesktops().Count(), 1u);
    EXPECT_EQ(Sent(cmd::DesktopStop), 0u);

    answers = {true};
    w->close();
    Settle();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible()) << "refused either way";
    EXPECT_EQ(a.RemoteDesktops().Count(), 0u);
    ASSERT_TRUE(WaitFor([&] { return Sent(cmd::DesktopStop) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return BodyText(*w->Transcript()).contains("（已结束）"); }));

    w->close();
    Settle();
    EXPECT_TRUE(!w || !w->isVisible());
    EXPECT_EQ(questions.size(), 2u);
}

// Marking reads the text and writes it back as text with the marker: markup that the text
// spells stays words, no link stays live and no page script runs.
TEST_F(DesktopWindowTest, MarkingLeavesTextWithoutLiveLinksOrScripts) {
    TfrmChatIM& a = Client(kUserA);
    TfrmChatSingle* w = Window(a, kUserB);
    DesktopCardView& cards = w->Transcript()->DesktopCards();
    cards.AppendHtml(
        "<span id=\"ActionV1_2\">&lt;img src=x onerror=\"document.title='ran'\"&gt; "
        "<a href=\"RHAccept_V1_2\">接受</a> &lt;a href=\"RHStop_V1_2\"&gt;x&lt;/a&gt;</span>");
    cards.MarkText("ActionV1_2", "<font color=\"#990000\">（已拒绝）</font>");
    const QString js = QStringLiteral(
        "(function(){const e=document.getElementById('ActionV1_2');"
        "return JSON.stringify({links:e.querySelectorAll('a').length,"
        "images:e.querySelectorAll('img').length,fonts:e.querySelectorAll('font').length,"
        "text:e.innerText,title:document.title});})()");
    QJsonObject o;
    ASSERT_TRUE(WaitFor([&] {
        o = QJsonDocument::fromJson(Eval(*w->Transcript(), js).toString().toUtf8()).object();
        return o["fonts"].toInt() == 1;
    }));
    EXPECT_EQ(o["links"].toInt(), 0);
    EXPECT_EQ(o["images"].toInt(), 0);
    EXPECT_EQ(o["text"].toString(), QStringLiteral("<img src=x onerror=\"document.title='ran'\"> "
                                                   "接受 <a href=\"RHStop_V1_2\">x</a>（已拒绝）"));
    EXPECT_NE(o["title"].toString(), "ran");
    // A missing element changes nothing.
    cards.MarkText("ActionNone", "<b>x</b>");
    EXPECT_EQ(Eval(*w->Transcript(), "document.querySelectorAll('b').length").toInt(), 0);
}

// Pictures for a person to look at, on a real X server: build/screenshots/desktop-window-card.png
// (the viewer's chat window with the invitation), desktop-window-viewer.png (the viewer window
// showing the sharer's four quarters) and desktop-window-card-ended.png (the sharer's card and
// notices after the end).
constexpr const char* kScreenshotChild = "KAL_DESKTOP_WINDOW_SCREENSHOT_CHILD";

// More than a handful of colours: something was drawn.
bool Colourful(const QString& path, int least) {
    const QImage image(path);
    if (image.isNull()) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return colours.size() >= least;
}

TEST_F(DesktopWindowTest, ScreenshotsOfTheCardAndTheViewer) {
    const QStringList pictures = {"desktop-window-card.png", "desktop-window-viewer.png",
                                  "desktop-window-card-ended.png"};
    const auto path = [](const QString& name) { return ScreenshotDir() + "/" + name; };
    if (!IsXvfbChild(kScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        for (const QString& p : pictures) QFile::remove(path(p));
        const auto child =
            RunUnderXvfb(kScreenshotChild, "DesktopWindowTest.ScreenshotsOfTheCardAndTheViewer");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        for (const QString& p : pictures) EXPECT_TRUE(Colourful(path(p), 4)) << p.toStdString();
        return;
    }

    TfrmChatIM& a = Client(kUserA);
    TfrmChatIM& b = Client(kUserB);
    a.hide();
    b.hide();
    TfrmChatSingle* wa = Window(a, kUserB);
    ASSERT_TRUE(WaitFor([&] {
        const auto f = a.Core().UserStore.FindFriend(kUserB);
        return f && f->Status == kStatusOnline;
    }));
    wa->hide();
    ReostStartClick(wa);
    TfrmChatSingle* wb = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (wb = FindChatSingleForm(kUserA)) != nullptr; }));
    ASSERT_TRUE(WaitFor([&] { return LinkCount(wb, "RHAccept_") == 1; }));
    wb->move(40, 40);
    wb->raise();
    QTest::qWait(1500);  // the web views paint on their own schedule
    ASSERT_TRUE(wb->grab().save(path(pictures[0]), "PNG"));

    ASSERT_TRUE(ClickLink(wb, "RHAccept_"));
    DesktopStreamBinding& viewer = b.Desktops().Stream();
    ASSERT_NE(viewer.Viewer(), nullptr);
    TPobbleXVIDReostClass codec;
    if (codec.Open(kScreenWidth, kScreenHeight))
        ASSERT_TRUE(WaitFor([&] { return !viewer.Picture().isNull(); }, 60000));
    viewer.Viewer()->resize(360, 300);
    viewer.Viewer()->raise();
    QTest::qWait(1200);  // a redraw of the viewer's timer
    ASSERT_TRUE(viewer.Viewer()->grab().save(path(pictures[1]), "PNG"));

    viewer.Viewer()->close();
    ASSERT_TRUE(WaitFor([&] { return a.RemoteDesktops().Count() == 0; }));
    wb->hide();
    wa->show();
    wa->move(40, 40);
    ASSERT_TRUE(WaitFor([&] { return BodyText(*wa->Transcript()).contains("（已结束）"); }));
    wa->raise();
    QTest::qWait(1500);
    ASSERT_TRUE(wa->grab().save(path(pictures[2]), "PNG"));
}

}  // namespace
}  // namespace kal::test
