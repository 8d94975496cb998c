// A video call on real desktops: A (10001) and B (10002) each run ChatKAL on an X server of
// their own with openbox, with the test pattern camera, a private sound server and a media
// relay of the test. Both have "聊天记录" open in their window for the other when A calls; every
// step is a real click at its screen position: A's "视频" and its "视频聊天", B's accept link
// in the invitation block, A's "结束" on the call's page.
#include "AVCallCodes.h"
#include "AVCallRig.h"
#include "ChatKalDesktops.h"

namespace kal::test {
namespace {

constexpr char kInitLine[] = "进行视频连接初始化...";

class AVCallOnScreen : public AVCallRig<ChatKalDesktops> {
protected:
    void SetUp() override {
        AVCallRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        a_ = &SeatedClient("a");
        b_ = &SeatedClient("b");
        Equip(*a_, soundA_);
        Equip(*b_, soundB_);
    }

    // "聊天记录" in the window: its page takes the right panel.
    void OpenHistory(ChatKalProcess& c) {
        ASSERT_NO_FATAL_FAILURE(ClickOn(c, "where btnHistory"));
        ASSERT_FALSE(Where(c, "where wbChatHistory").isEmpty()) << c.Name();
    }

    // The call's page on the side's screen: both panels playing, "结束" shown on the screen
    // and the history's page gone from the right panel.
    void ExpectCallShown(ChatKalProcess& c, std::uint32_t friendId) {
        SCOPED_TRACE(c.Name());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QJsonObject s = CallState(c, friendId);
                return s.value("friend").toObject().value("frames").toInt() > 0 &&
                       s.value("self").toObject().value("frames").toInt() > 0;
            },
            kColdStartMs))
            << c.Ask("avstate " + QString::number(friendId)).toStdString();
        EXPECT_TRUE(CallState(c, friendId).value("page").toBool());
        const QRect stop = Where(c, "where btnStopAV");
        const QRect page = Where(c, "where pnlAV");
        ASSERT_FALSE(stop.isEmpty());
        EXPECT_TRUE(page.contains(stop));
        EXPECT_TRUE(QRect(QPoint(0, 0), kDesktopSize).contains(page));
        // Nothing of the page under the main window, which stays on top.
        EXPECT_FALSE(Where(c, "where TfrmChatIM").intersects(page));
        EXPECT_EQ(c.Ask("where wbChatHistory"), "NONE");
        EXPECT_FALSE(c.Transcript(friendId).value("text").toString().contains(kInitLine));
    }

    // The side idle again: no call, the page hidden, both panels stopped, no init line.
    void ExpectCallEnded(ChatKalProcess& c, std::uint32_t friendId) {
        SCOPED_TRACE(c.Name());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QJsonObject s = CallState(c, friendId);
                return s.contains("kind") && s.value("kind").toInt() == 0 &&
                       !s.value("page").toBool() &&
                       !s.value("friend").toObject().value("active").toBool() &&
                       !s.value("self").toObject().value("active").toBool();
            },
            kAnswerMs))
            << c.Ask("avstate " + QString::number(friendId)).toStdString();
        EXPECT_EQ(c.Ask("where btnStopAV"), "NONE");
        EXPECT_TRUE(TranscriptShows(c, friendId, "视频聊天已结束"))
            << c.Transcript(friendId).value("text").toString().toStdString();
        EXPECT_FALSE(c.Transcript(friendId).value("text").toString().contains(kInitLine));
    }

    ChatKalProcess* a_ = nullptr;
    ChatKalProcess* b_ = nullptr;
};

TEST_F(AVCallOnScreen, AVideoCallOverTheOpenHistoryShowsItsPageAndEndsAtTheClickOnEnd) {
    ASSERT_NO_FATAL_FAILURE(SeatAndLogIn(*b_, kUserB));
    ASSERT_NO_FATAL_FAILURE(SeatAndLogIn(*a_, kUserA));
    ASSERT_EQ(a_->AskUntil("friendstatus 10002", [](const QString& s) { return s == "0"; }), "0");
    ASSERT_NO_FATAL_FAILURE(OpenChatWindow(*a_, kUserB));
    ASSERT_NO_FATAL_FAILURE(OpenChatWindow(*b_, kUserA));
    ASSERT_NO_FATAL_FAILURE(OpenHistory(*a_));
    ASSERT_NO_FATAL_FAILURE(OpenHistory(*b_));
    Shot(*a_, "av-history-open");

    // A: "视频" → "视频聊天"; B: the invitation's accept link.
    ASSERT_NO_FATAL_FAILURE(ChooseFromToolMenu(*a_, "xbtnVideo", "tmVideoStart"));
    ASSERT_TRUE(TranscriptShows(*a_, kUserB, kInitLine))
        << a_->Transcript(kUserB).value("text").toString().toStdString();
    const QRect accept = Where(*b_, "wherelink 10001 VHAccept", kColdStartMs);
    Shot(*a_, "av-invited");
    Shot(*b_, "av-invited");
    ASSERT_FALSE(accept.isEmpty()) << b_->Transcript(kUserA).value("html").toString().toStdString();
    Desk(*b_).Click(accept.center());

    ASSERT_NO_FATAL_FAILURE(ExpectCallShown(*a_, kUserB));
    ASSERT_NO_FATAL_FAILURE(ExpectCallShown(*b_, kUserA));
    Shot(*a_, "av-connected");
    Shot(*b_, "av-connected");

    // "结束" where A's screen shows it.
    ASSERT_NO_FATAL_FAILURE(ClickOn(*a_, "where btnStopAV"));
    ExpectCallEnded(*a_, kUserB);
    ExpectCallEnded(*b_, kUserA);
    Shot(*a_, "av-ended");
    Shot(*b_, "av-ended");
    EXPECT_EQ(server_->RequestCount(kStop), 1u);
    EXPECT_TRUE(server_->Violations().empty());
    EXPECT_TRUE(relay_->Violations().empty());
}

}  // namespace
}  // namespace kal::test
