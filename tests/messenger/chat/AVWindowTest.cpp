// The one-to-one window's audio/video conversation through its real widgets: two main windows
// of this process logged in as two friends to the scripted server, a media relay of the test,
// the pattern camera and a private sound server. The screenshot of a video call is taken here
// too, on a real X server (build/screenshots/chat-single-video.png).
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSlider>
#include <iostream>

#include "AVCallCodes.h"
#include "ChatFixture.h"
#include "avengine/widgets/VideoDisplay.h"
#include "avengine/widgets/kalAVRecv.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/chat/frmChatSingleAV.h"
#include "messenger/chat/kalChatMngSingle.h"
#include "peers/MediaRelay.h"
#include "platform/html/HtmlEdit.h"
#include "support/FakeMixer.h"
#include "support/PulseDaemon.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

constexpr const char* kAVScreenshotChild = "KAL_AV_SCREENSHOT_CHILD";
constexpr const char* kVideoPicture = "chat-single-video.png";

class AVWindows : public ChatWindowsTest {
protected:
    void SetUp() override {
        // Before anything touches the sound devices: they are found once per process.
        sound_ = PulseDaemon::Start(&soundError_);
        ::setenv("KAL_TEST_CAMERA", "pattern", 1);
        ChatWindowsTest::SetUp();
        relay_.emplace(MediaRelayKnobs{}, 0, 0, kHexKey);
    }

    void TearDown() override {
        ChatWindowsTest::TearDown();
        relay_.reset();
        ::unsetenv("KAL_TEST_CAMERA");
        sound_.reset();
    }

    void UseRelay() {
        server_->UpdateWorld([&](ImWorld& w) {
            w.relayIP = relay_->Ip();
            w.relayPort = relay_->ControlPort();
        });
    }

    static void Trigger(TfrmChatSingle* w, const char* action) {
        QAction* a = w->findChild<QAction*>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    // A click on the transcript's link with exactly that href, as the page gives it.
    static bool ClickLink(TfrmChatSingle* w, const QString& href) {
        return Eval(*w->Transcript(),
                    "(function(){for(const a of document.querySelectorAll('a'))if(a."
                    "getAttribute('href')==='" +
                        href +
                        "'){a.dispatchEvent(new MouseEvent('click',{bubbles:true,cancelable:"
                        "true,view:window}));return true;}return false;})()")
            .toBool();
    }

    bool Transcript(TfrmChatSingle* w, const QString& text) {
        return WaitFor([&] { return BodyText(*w->Transcript()).contains(text); }, 60000);
    }

    static bool PageShown(TfrmChatSingle* w) {
        return w->findChild<QWidget*>("pnlAV")->isVisible();
    }

    // A's invitation accepted by B through its block's link: both windows with both panels
    // started.
    void VideoCall(TfrmChatSingle*& wa, TfrmChatSingle*& wb) {
        UseRelay();
        TfrmChatIM& a = LogIn(kUserA);
        TfrmChatIM& b = LogIn(kUserB);
        wa = GetChatSingleForm(a, kUserB);
        ASSERT_NE(wa, nullptr);
        Trigger(wa, "tmVideoStart");
        ASSERT_TRUE(WaitFor([&] { return FindChatSingleForm(kUserA) != nullptr; }, 60000));
        // The window that the request opened belongs to B's main window.
        wb = FindChatSingleForm(kUserA);
        ASSERT_EQ(wb->parentWidget(), &b);
        ASSERT_TRUE(Transcript(wb, "邀请您加入视频对话"));
        ASSERT_TRUE(ClickLink(wb, "VHAccept_10001"));
        ASSERT_TRUE(WaitFor(
            [&] {
                return wa->AV().FriendPanel()->Active() && wa->AV().SelfPanel()->Active() &&
                       wb->AV().FriendPanel()->Active() && wb->AV().SelfPanel()->Active();
            },
            60000));
    }

    std::unique_ptr<PulseDaemon> sound_;
    std::string soundError_;
    std::optional<MediaRelay> relay_;
};

TEST_F(AVWindows, WithoutARelayTheInvitationEndsAfterTwoSecondsWithItsNotice) {
    server_->UpdateWorld([](ImWorld& w) {
        w.relayIP = 0;
        w.relayPort = 0;
    });
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = GetChatSingleForm(a, kUserB);
    ASSERT_NE(w, nullptr);
    const int width = w->width();
    Trigger(w, "tmVideoStart");
    ASSERT_TRUE(server_->WaitForRequest(kGetRelay, 1, std::chrono::seconds(30)));
    EXPECT_TRUE(Transcript(w, "提示:打开视频通道失败,无法进行音视频聊天!"));
    // The connection line says the attempt is over.
    EXPECT_TRUE(Transcript(w, "视频聊天已结束"));
    EXPECT_FALSE(BodyText(*w->Transcript()).contains("进行视频连接初始化..."));
    EXPECT_EQ(w->AV().Conversation().AVKind(), TAVKind::None);
    EXPECT_EQ(server_->RequestCount(kVideoRequest), 0u);
    EXPECT_EQ(a.AVSendUsers(), 0);
    EXPECT_FALSE(PageShown(w));
    EXPECT_EQ(w->width(), width);
}

TEST_F(AVWindows, ADeclinedInvitationHidesBothPagesAndRestoresTheWidths) {
    UseRelay();
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    TfrmChatSingle* wa = GetChatSingleForm(a, kUserB);
    ASSERT_NE(wa, nullptr);
    const int width = wa->width();
    Trigger(wa, "tmVideoStart");
    ASSERT_TRUE(WaitFor([&] { return PageShown(wa); }, 60000));
    EXPECT_EQ(wa->width(), width + TChatSingleAV::kWidthChange);
    EXPECT_EQ(wa->findChild<QWidget*>("pnlRight")->width(), TfrmChatSingle::kRightWidthWithAV);
    EXPECT_EQ(a.AVSendUsers(), 1);
    ASSERT_TRUE(Transcript(wa, "您已邀请"));

    ASSERT_TRUE(WaitFor([&] { return FindChatSingleForm(kUserA) != nullptr; }, 60000));
    TfrmChatSingle* wb = FindChatSingleForm(kUserA);
    ASSERT_EQ(wb->parentWidget(), &b);
    ASSERT_TRUE(Transcript(wb, "邀请您加入视频对话"));
    EXPECT_TRUE(PageShown(wb));
    ASSERT_TRUE(ClickLink(wb, "VHdecline_10001"));

    ASSERT_TRUE(WaitFor([&] { return !PageShown(wa) && !PageShown(wb); }, 30000));
    EXPECT_EQ(wa->width(), width);
    EXPECT_EQ(wb->width(), width);
    EXPECT_TRUE(Transcript(wa, "（已拒绝）"));
    EXPECT_TRUE(Transcript(wb, "（已拒绝）"));
    EXPECT_EQ(a.AVSendUsers(), 0);
    ASSERT_TRUE(server_->WaitForRequest(kReleaseRelay, 1, std::chrono::seconds(30)));
    EXPECT_EQ(server_->RequestCount(kReleaseRelay), 1u);
    EXPECT_EQ(server_->RequestCount(kResponse), 1u);
    EXPECT_TRUE(server_->Violations().empty());

    // A new invitation can start at once, with a new block.
    Trigger(wa, "tmAudioStart");
    EXPECT_TRUE(Transcript(wa, "进行音频连接初始化..."));
}

// The call's page and its "结束" are what the user meets, on the widgets the window puts at the
// button's middle: nothing else covers it.
bool StopButtonReachable(TfrmChatSingle* w) {
    auto* stop = w->findChild<QPushButton*>("btnStopAV");
    if (!stop || !stop->isVisible()) return false;
    const QPoint middle = stop->mapTo(w, stop->rect().center());
    return w->childAt(middle) == stop;
}

// With 聊天记录 open on both sides, the caller's start and the friend's accept each bring the
// call's page forward (the history gives way), and "结束" can be clicked; the connection line
// says "已建立" once the call connects and "已结束" when it ends, never "初始化" after.
TEST_F(AVWindows, ACallsPageComesForwardOverTheHistoryAndItsLineFollowsTheCall) {
    UseRelay();
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    TfrmChatSingle* wa = GetChatSingleForm(a, kUserB);
    TfrmChatSingle* wb = GetChatSingleForm(b, kUserA);
    ASSERT_NE(wa, nullptr);
    ASSERT_NE(wb, nullptr);
    for (TfrmChatSingle* w : {wa, wb}) {
        QTest::mouseClick(w->findChild<QPushButton*>("btnHistory"), Qt::LeftButton);
        ASSERT_TRUE(w->HistoryShown());
    }
    Trigger(wa, "tmVideoStart");
    ASSERT_TRUE(WaitFor([&] { return PageShown(wa); }, 60000));
    EXPECT_FALSE(wa->HistoryShown());
    EXPECT_TRUE(StopButtonReachable(wa));
    ASSERT_TRUE(Transcript(wb, "邀请您加入视频对话"));
    ASSERT_TRUE(WaitFor([&] { return PageShown(wb); }));

    // The friend looks at the history again before accepting; the accept brings the call back.
    QTest::mouseClick(wb->findChild<QPushButton*>("btnHistory"), Qt::LeftButton);
    ASSERT_TRUE(wb->HistoryShown());
    EXPECT_FALSE(PageShown(wb));
    ASSERT_TRUE(ClickLink(wb, "VHAccept_10001"));
    ASSERT_TRUE(WaitFor([&] { return PageShown(wb) && !wb->HistoryShown(); }));
    EXPECT_TRUE(StopButtonReachable(wb));
    ASSERT_TRUE(WaitFor(
        [&] { return wa->AV().SelfPanel()->Active() && wb->AV().FriendPanel()->Active(); }, 60000));
    EXPECT_TRUE(wa->AV().SelfPanel()->Display().Notice().isEmpty());  // the test's camera
    for (TfrmChatSingle* w : {wa, wb}) {
        EXPECT_TRUE(Transcript(w, "视频连接已建立"));
        EXPECT_FALSE(BodyText(*w->Transcript()).contains("进行视频连接初始化..."));
    }

    QTest::mouseClick(wa->findChild<QPushButton*>("btnStopAV"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !PageShown(wa) && !PageShown(wb); }, 30000));
    for (TfrmChatSingle* w : {wa, wb}) {
        EXPECT_TRUE(Transcript(w, "视频聊天已结束"));
        EXPECT_FALSE(BodyText(*w->Transcript()).contains("初始化"));
    }
}

// Without a camera the own panel says so in one line instead of staying black; with the test's
// camera it says nothing.
TEST_F(AVWindows, WithoutACameraTheOwnPanelSaysSo) {
    ::unsetenv("KAL_TEST_CAMERA");
    TfrmChatSingle* wa = nullptr;
    TfrmChatSingle* wb = nullptr;
    VideoCall(wa, wb);
    TVideoDisplay& own = wa->AV().SelfPanel()->Display();
    EXPECT_EQ(own.Notice(), "未检测到摄像头");
    EXPECT_FALSE(own.HasPicture());
    // Drawn: white letters on the black panel.
    const QImage shot = own.grab().toImage();
    int light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) light += qGray(shot.pixel(x, y)) > 200;
    EXPECT_GT(light, 20);
    QTest::mouseClick(wa->findChild<QPushButton*>("btnStopAV"), Qt::LeftButton);
    EXPECT_TRUE(own.Notice().isEmpty());
}

TEST_F(AVWindows, ClosingTheWindowMidCallGivesTheSenderBackOnceAndSendsNothing) {
    TfrmChatSingle* wa = nullptr;
    TfrmChatSingle* wb = nullptr;
    VideoCall(wa, wb);
    TfrmChatIM& a = *windows_[kUserA];
    ASSERT_EQ(a.AVSendUsers(), 1);
    const std::size_t stops = server_->RequestCount(kStop);
    const std::size_t cancels = server_->RequestCount(kCancel);
    wa->close();
    Settle();
    EXPECT_EQ(a.AVSendUsers(), 0);
    ASSERT_TRUE(server_->WaitForRequest(kReleaseRelay, 1, std::chrono::seconds(30)));
    EXPECT_EQ(server_->RequestCount(kReleaseRelay), 1u);
    EXPECT_EQ(server_->RequestCount(kStop), stops);
    EXPECT_EQ(server_->RequestCount(kCancel), cancels);
    // B's side goes on until its user ends it.
    EXPECT_EQ(wb->AV().Conversation().AVKind(), TAVKind::Video);
}

TEST_F(AVWindows, TheSoundControlsReachTheMixerAndBothPanels) {
    FakeMixer mixer;
    mixer.volumes = {{0, 1111}, {1, 2222}};
    ScopedMixerDevice installed(mixer);
    TfrmChatSingle* wa = nullptr;
    TfrmChatSingle* wb = nullptr;
    VideoCall(wa, wb);
    auto* vol = wa->findChild<QSlider*>("sldVol");
    auto* mic = wa->findChild<QSlider*>("sldMic");
    // The page showed the mixer's values without setting them back.
    EXPECT_EQ(vol->value(), 1111);
    EXPECT_EQ(mic->value(), 2222);
    for (const std::string& call : mixer.Calls()) EXPECT_NE(call.rfind("volume", 0), 0u) << call;
    mixer.calls.clear();
    vol->setValue(3000);
    mic->setValue(4000);
    // The synthesizer line is missing on the sound server: the microphone line alone changes.
    EXPECT_EQ(mixer.Calls(), (std::vector<std::string>{"volume 0 3000", "volume 1 4000"}));

    auto* open = wa->findChild<QCheckBox*>("chkOpenAV");
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(4, open->height() / 2));
    EXPECT_FALSE(open->isChecked());
    EXPECT_FALSE(vol->isEnabled());
    EXPECT_FALSE(mic->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(4, open->height() / 2));
    EXPECT_TRUE(vol->isEnabled());
    EXPECT_TRUE(mic->isEnabled());
}

TEST_F(AVWindows, ASnapshotNoticeAppearsOnlyForAWrittenFile) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = GetChatSingleForm(a, kUserB);
    ASSERT_NE(w, nullptr);
    w->AV().SnapshotSaved(kUserB, "用户二", false, "/nowhere/li001.bmp");
    w->AV().SnapshotSaved(kUserB, "用户二", true, "/data/Picture/li002.bmp");
    ASSERT_TRUE(Transcript(w, "视频照像: 已经保存文件到\"/data/Picture/li002.bmp\""));
    EXPECT_FALSE(BodyText(*w->Transcript()).contains("li001"));
}

// A picture that shows the call: the window's size, and both panels holding more than a few
// colours.
bool LooksLikeACall(const QString& path, QRect friendPanel, QRect selfPanel) {
    const QImage image(path);
    if (image.isNull() || image.width() < 600) return false;
    for (const QRect& r : {friendPanel, selfPanel}) {
        QSet<QRgb> colours;
        for (int y = r.top(); y < r.bottom(); y += 3)
            for (int x = r.left(); x < r.right(); x += 3) colours.insert(image.pixel(x, y));
        if (colours.size() < 8) return false;
    }
    return true;
}

TEST_F(AVWindows, ScreenshotOfAVideoCall) {
    if (!IsXvfbChild(kAVScreenshotChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(ScreenshotDir() + "/" + kVideoPicture);
        const auto child = RunUnderXvfb(kAVScreenshotChild, "AVWindows.ScreenshotOfAVideoCall");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        const QStringList rects = QString::fromStdString(child->output)
                                      .section("PANELS ", 1, 1)
                                      .section('\n', 0, 0)
                                      .split(' ');
        ASSERT_EQ(rects.size(), 8) << child->output;
        const auto rect = [&](int i) {
            return QRect(rects[i].toInt(), rects[i + 1].toInt(), rects[i + 2].toInt(),
                         rects[i + 3].toInt());
        };
        EXPECT_TRUE(LooksLikeACall(ScreenshotDir() + "/" + kVideoPicture, rect(0), rect(4)))
            << child->output;
        return;
    }

    TfrmChatSingle* wa = nullptr;
    TfrmChatSingle* wb = nullptr;
    VideoCall(wa, wb);
    windows_[kUserA]->hide();
    windows_[kUserB]->hide();
    wb->move(700, 40);
    wa->move(40, 40);
    ASSERT_TRUE(WaitFor(
        [&] {
            return wa->AV().FriendPanel()->FramesShown() > 10 &&
                   wa->AV().SelfPanel()->FramesShown() > 10;
        },
        60000));
    wa->ChatPanel()->Editor()->insertPlainText("看到你了！");
    wa->raise();
    wa->activateWindow();
    QTest::qWait(1500);  // the web views paint on their own schedule
    ASSERT_TRUE(wa->grab().save(ScreenshotDir() + "/" + kVideoPicture, "PNG"));
    const auto inWindow = [&](QWidget* panel) {
        const QRect r(panel->mapTo(wa, QPoint(0, 0)), panel->size());
        return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    std::cout << "PANELS " << inWindow(wa->AV().FriendPanel()).toStdString() << " "
              << inWindow(wa->AV().SelfPanel()).toStdString() << std::endl;
}

}  // namespace
}  // namespace kal::test
