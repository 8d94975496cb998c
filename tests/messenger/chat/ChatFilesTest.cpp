// The one-to-one window's "发送文件" and "截屏" and the main window's side of transfers (the
// offers it routes, its transfer timer, the screenshot hot key), with real main windows logged
// in to the scripted server in this process. The transfer itself is the two-program test's.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/core/CommandCodes.h"
#include "peers/TransServer.h"
#include "platform/screen/ScreenGrabber.h"
#include "platform/ui/MessageBox.h"
#include "support/FakeClock.h"
#include "support/XvfbChild.h"

namespace kal::test {
namespace {

using namespace std::chrono_literals;

class ChatFilesTest : public ChatWindowsTest {
protected:
    void SetUp() override {
        ChatWindowsTest::SetUp();
        SetMessageBoxSink([this](const QString& text) { errors.push_back(text.toStdString()); });
        // An offer goes out once its channel has registered with the transfer server.
        trans_.emplace();
        WriteConfig("[ServerTrans]\nPort=" + std::to_string(trans_->Port()) + "\n");
    }
    void TearDown() override {
        SetMessageBoxSink({});
        ChatWindowsTest::TearDown();
    }

    // The friend's window of a main window, on the test's clock.
    TfrmChatSingle* Window(TfrmChatIM& main, std::uint32_t friendId = kUserB) {
        TfrmChatSingle* w = GetChatSingleForm(main, friendId);
        if (w) w->TickClock = &clock;
        return w;
    }

    static void SendFileClick(TfrmChatSingle* w) {
        w->findChild<QAction*>("tmFileSend")->trigger();
    }

    // The friend's status as the main window knows it (3 when not a friend).
    static std::uint8_t FriendStatus(TfrmChatIM& main, std::uint32_t friendId) {
        const auto f = main.Core().UserStore.FindFriend(friendId);
        return f ? f->Status : kStatusOffline;
    }

    // A stand-in capture: a small JPEG at the path, or a failure.
    std::function<bool(const QString&)> Capture(bool works) {
        return [this, works](const QString& path) {
            captured.push_back(path.toStdString());
            if (!works) return false;
            const std::vector<std::uint8_t> pixels(16 * 8 * 4, 0x60);
            return WriteJpeg(path.toStdString(), pixels.data(), 16, 8, 64);
        };
    }

    std::size_t Offers() const { return server_->RequestCount(cmd::FileOffer); }

    // A, with B online, offers a small file from its window `w`; the offer reaches B's list.
    void OfferToOnlineFriend(TfrmChatIM& a, TfrmChatIM& b, TfrmChatSingle*& w) {
        ASSERT_TRUE(WaitFor([&] { return FriendStatus(a, kUserB) == kStatusOnline; }));
        w = Window(a);
        ASSERT_NE(w, nullptr);
        const std::filesystem::path file = root_ / "offered.txt";
        Write(file, "abc");
        w->ChooseOpenFile = [file] { return QString::fromStdString(file.string()); };
        SendFileClick(w);
        ASSERT_TRUE(WaitFor([&] { return b.Transfers().Count() == 1; }));
    }

    std::optional<TransServer> trans_;
    FakeClock clock{100000};
    std::vector<std::string> errors;
    std::vector<std::string> captured;
};

// The guard counts from every accepted click (a cancelled dialog included). An offer to a friend
// who is offline can never be answered: after the red warning its card ends at once and says
// why, and nothing stays listed. To a friend who is there, the offer names the file and its size.
TEST_F(ChatFilesTest, SendFileIsGuardedForThreeSecondsAndAnOfferToAnOfflineFriendEndsAtOnce) {
    TfrmChatIM& a = LogIn(kUserA);
    ASSERT_EQ(FriendStatus(a, kUserB), kStatusOffline);
    TfrmChatSingle* w = Window(a);
    ASSERT_NE(w, nullptr);
    const std::filesystem::path file = root_ / "报告 一.txt";
    Write(file, std::string(5000, 'x'));
    int dialogs = 0;
    QString answer;
    w->ChooseOpenFile = [&] {
        ++dialogs;
        return answer;
    };

    SendFileClick(w);  // cancelled
    answer = QString::fromStdString(file.string());
    SendFileClick(w);
    clock.Advance(2999);
    SendFileClick(w);
    EXPECT_EQ(dialogs, 1);
    clock.Advance(1);
    SendFileClick(w);
    EXPECT_EQ(dialogs, 2);
    clock.Set(50000);  // the tick count went back: too soon as well
    SendFileClick(w);
    EXPECT_EQ(dialogs, 2);

    EXPECT_EQ(a.Transfers().Count(), 0u);
    EXPECT_TRUE(WaitFor([&] {
        const QString text = BodyText(*w->Transcript());
        return text.contains("你的好友不在线, 可能无法收到你的文件发送请求") &&
               text.contains("对方不在线，文件传送已结束") && text.contains("已结束");
    })) << BodyHtml(*w->Transcript()).toStdString();
    a.TransferStart();
    EXPECT_TRUE(WaitFor([&] { return !a.TransmitFilesTimerActive(); }));
    EXPECT_EQ(Offers(), 0u);

    TfrmChatIM& b = LogIn(kUserB);
    ASSERT_TRUE(WaitFor([&] { return FriendStatus(a, kUserB) == kStatusOnline; }));
    clock.Set(200000);  // well past the last accepted click
    SendFileClick(w);
    EXPECT_EQ(dialogs, 3);
    // The offer goes once the session's channel has registered (the transfer timer steps it).
    ASSERT_TRUE(WaitFor([&] { return Offers() >= 1; }));
    EXPECT_EQ(Offers(), 1u);
    const std::vector<std::uint8_t> offer = server_->RequestsOf(cmd::FileOffer)[0].bytes;
    ASSERT_EQ(offer.size(), 302u);
    ByteReader r(offer);
    EXPECT_EQ(r.At(30).U32(), kUserB);
    EXPECT_EQ(r.At(34).U32(), kUserA);
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(152), 100), "报告 一.txt");
    EXPECT_EQ(r.At(253).U64(), 5000u);
    EXPECT_EQ(offer[261], 0);
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
    EXPECT_EQ(a.Transfers().Count(), 1u);
    ASSERT_TRUE(WaitFor([&] { return b.Transfers().Count() == 1; }));
    EXPECT_TRUE(errors.empty());
}

// The friend goes offline while an offer waits (the status notice), or the own session ends
// (logout): each end's session ends at once, its card says why, and the program then closes at
// the first try, without a question.
TEST_F(ChatFilesTest, OffersEndWhenTheFriendGoesOfflineOrTheOwnSessionEnds) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatIM& b = LogIn(kUserB);
    TfrmChatSingle* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(OfferToOnlineFriend(a, b, w));
    TfrmChatSingle* wb = FindChatSingleForm(kUserA);
    ASSERT_NE(wb, nullptr);

    // B leaves: A hears B's status change, B's own session ends.
    b.ActionOffLineExecute();
    ASSERT_TRUE(WaitFor([&] { return a.Transfers().Count() == 0; }));
    EXPECT_EQ(b.Transfers().Count(), 0u);
    EXPECT_TRUE(WaitFor([&] {
        return BodyText(*w->Transcript()).contains("对方不在线，文件传送已结束");
    })) << BodyHtml(*w->Transcript()).toStdString();
    EXPECT_TRUE(WaitFor([&] {
        return BodyText(*wb->Transcript()).contains("您已离线，文件传送已结束");
    })) << BodyHtml(*wb->Transcript()).toStdString();
    std::vector<std::string> questions;
    SetQuestionSink([&](const QString& text, const QString&, QuestionButtons) {
        questions.push_back(text.toStdString());
        return false;
    });
    EXPECT_TRUE(b.close());
    EXPECT_TRUE(questions.empty());
    SetQuestionSink({});
}

// An unreadable file is refused with the session's reason; nothing goes out.
TEST_F(ChatFilesTest, AFileThatCannotBeReadIsRefusedWithAMessage) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = Window(a);
    ASSERT_NE(w, nullptr);
    w->ChooseOpenFile = [&] { return QString::fromStdString((root_ / "missing.txt").string()); };
    SendFileClick(w);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
    EXPECT_EQ(a.Transfers().Count(), 0u);
    EXPECT_EQ(Offers(), 0u);
}

// "截屏": a failed capture says nothing; an offline or away friend gets no picture (the file
// stays), while a file offer to the away friend goes out with a warning; an online friend gets
// the picture unasked, and hot key 200 takes the first open window's.
TEST_F(ChatFilesTest, AScreenshotGoesToAnOnlineFriendOnly) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = Window(a);
    ASSERT_NE(w, nullptr);

    w->CopyScreenjpg = Capture(false);
    w->SendScreenShot();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(captured[0]));

    w->CopyScreenjpg = Capture(true);
    clock.Advance(10);
    w->SendScreenShot();
    ASSERT_EQ(captured.size(), 2u);
    // <data folder>/Screens/<tick count>.jpg, kept after the refusal.
    EXPECT_EQ(std::filesystem::path(captured[1]), DataDir() / "Screens" / "100010.jpg");
    EXPECT_TRUE(std::filesystem::exists(captured[1]));
    EXPECT_TRUE(WaitFor(
        [&] { return BodyText(*w->Transcript()).contains("你的好友不在线, 无法发送图片"); }));
    EXPECT_EQ(Offers(), 0u);
    EXPECT_EQ(a.Transfers().Count(), 0u);

    // Away is not online either: the picture is refused, while a file offer only warns.
    TfrmChatIM& b = LogIn(kUserB);
    b.AutoReplyItemClick(-1);
    ASSERT_TRUE(WaitFor([&] { return FriendStatus(a, kUserB) == kStatusAway; }));
    clock.Advance(10);
    w->SendScreenShot();
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_TRUE(WaitFor(
        [&] { return BodyText(*w->Transcript()).count("你的好友不在线, 无法发送图片") == 2; }));
    EXPECT_EQ(Offers(), 0u);
    const std::filesystem::path file = root_ / "a.txt";
    Write(file, "abc");
    w->ChooseOpenFile = [&] { return QString::fromStdString(file.string()); };
    clock.Advance(3000);
    SendFileClick(w);
    // The offer goes once the session's channel has registered (the transfer timer steps it).
    ASSERT_TRUE(WaitFor([&] { return Offers() >= 1; }));
    EXPECT_TRUE(WaitFor([&] {
        return BodyText(*w->Transcript()).contains("你的好友不在线, 可能无法收到你的文件发送请求");
    }));
    ASSERT_TRUE(WaitFor([&] { return b.Transfers().Count() == 1; }));

    b.ActionChangeStateExecute(kStatusOnline);
    ASSERT_TRUE(WaitFor([&] { return FriendStatus(a, kUserB) == kStatusOnline; }));
    clock.Advance(10);
    emit a.ScreenShotRequested();  // hot key 200
    ASSERT_EQ(captured.size(), 4u);
    // The offer goes once the session's channel has registered (the transfer timer steps it).
    ASSERT_TRUE(WaitFor([&] { return Offers() >= 2; }));
    const std::vector<std::uint8_t> offer = server_->RequestsOf(cmd::FileOffer)[1].bytes;
    ByteReader r(offer);
    EXPECT_EQ(offer[261], 1);
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(152), 100), "103030.jpg");
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
    // B's main window routes the offer to B's window for A, which lists the picture.
    ASSERT_TRUE(WaitFor([&] { return b.Transfers().Count() == 2; }));
    TfrmChatSingle* wb = FindChatSingleForm(kUserA);
    ASSERT_NE(wb, nullptr);
    EXPECT_EQ(b.Transfers().GetItem(1)->Window(), wb->WindowToken());
    EXPECT_EQ(b.Transfers().GetItem(1)->GetKind(), TTransmitFileSession::Kind::Picture);
}

// The friend's program ends without a word while the offer waits: once the server has missed
// the friend's heartbeats it tells A that the friend went offline, and A's offer ends with its
// reason. A keeps its own session by its heartbeat every 20 s.
TEST_F(ChatFilesTest, AnOfferEndsWhenTheFriendsProgramEnds) {
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = nullptr;
    ASSERT_NO_FATAL_FAILURE(OfferToOnlineFriend(a, LogIn(kUserB), w));

    server_->UpdateWorld([](ImWorld& world) { world.sessionSilenceMs = 30000; });
    windows_.erase(kUserB);  // the program ends: no logout, no stop
    EXPECT_EQ(a.Transfers().Count(), 1u);
    ASSERT_TRUE(WaitFor([&] { return a.Transfers().Count() == 0; }, 90000));
    EXPECT_EQ(FriendStatus(a, kUserB), kStatusOffline);
    EXPECT_TRUE(a.Core().OwnUser.IsLoggedIn());
    EXPECT_TRUE(WaitFor([&] {
        return BodyText(*w->Transcript()).contains("对方不在线，文件传送已结束");
    })) << BodyHtml(*w->Transcript()).toStdString();
}

// A picture of the window whose offer to an offline friend ended, on a real X server:
// build/screenshots/chat-single-offer-ended.png.
TEST_F(ChatFilesTest, ScreenshotOfAnOfferThatEndedForAnOfflineFriend) {
    constexpr const char* kChild = "KAL_OFFER_ENDED_SCREENSHOT_CHILD";
    const QString picture = ScreenshotDir() + "/chat-single-offer-ended.png";
    if (!IsXvfbChild(kChild)) {
        QDir().mkpath(ScreenshotDir());
        QFile::remove(picture);
        const auto child =
            RunUnderXvfb(kChild, "ChatFilesTest.ScreenshotOfAnOfferThatEndedForAnOfflineFriend");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        EXPECT_FALSE(QImage(picture).isNull()) << child->output;
        return;
    }
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatSingle* w = Window(a);
    ASSERT_NE(w, nullptr);
    const std::filesystem::path file = root_ / "报告.txt";
    Write(file, "abc");
    w->ChooseOpenFile = [&] { return QString::fromStdString(file.string()); };
    w->move(20, 20);
    SendFileClick(w);
    ASSERT_TRUE(
        WaitFor([&] { return BodyText(*w->Transcript()).contains("对方不在线，文件传送已结束"); }));
    QTest::qWait(1000);  // the engine paints the page once
    ASSERT_TRUE(w->grab().save(picture, "PNG"));
}

// The 50 ms timer runs from WM_IM_TRANSFER_START until a tick finds the list empty.
TEST_F(ChatFilesTest, TheTransferTimerStopsOnceTheListIsEmpty) {
    TfrmChatIM& a = LogIn(kUserA);
    EXPECT_FALSE(a.TransmitFilesTimerActive());
    a.TransferStart();
    EXPECT_TRUE(a.TransmitFilesTimerActive());
    EXPECT_TRUE(WaitFor([&] { return !a.TransmitFilesTimerActive(); }));
}

}  // namespace
}  // namespace kal::test
