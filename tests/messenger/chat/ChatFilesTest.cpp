// The one-to-one window's "发送文件" and "截屏" and the main window's side of transfers (the
// offers it routes, its transfer timer, the screenshot hot key), with real main windows logged
// in to the scripted server in this process. The transfer itself is the two-program test's.
#include <QAction>

#include "ChatFixture.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatSingle.h"
#include "messenger/core/CommandCodes.h"
#include "peers/TransServer.h"
#include "platform/screen/ScreenGrabber.h"
#include "platform/ui/MessageBox.h"
#include "support/FakeClock.h"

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

    std::optional<TransServer> trans_;
    FakeClock clock{100000};
    std::vector<std::string> errors;
    std::vector<std::string> captured;
};

// The guard counts from every accepted click (a cancelled dialog included); an offer to a friend
// who is not online is sent after a warning; the offer names the file and its size.
TEST_F(ChatFilesTest, SendFileIsGuardedForThreeSecondsAndOnlyWarnsWhenTheFriendIsOffline) {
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
    EXPECT_TRUE(WaitFor([&] {
        return BodyText(*w->Transcript()).contains("你的好友不在线, 可能无法收到你的文件发送请求");
    }));
    EXPECT_TRUE(errors.empty());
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
