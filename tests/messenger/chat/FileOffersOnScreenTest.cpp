// File offers whose friend cannot answer, on real desktops: A (10001) and B (10002) each run
// ChatKAL on an X server of their own with openbox, A opens B's window with a double click on
// B's row and offers a file with real clicks on "文件" and its "发送文件" (the open dialog
// answers the file the test made, as in the other file tests). A's card ends with its reason
// when B's program is killed, at once when B is offline, and on A's own logout, after which A
// closes at the first click on "退出" even with the server gone.
#include <QRegularExpression>
#include <fstream>

#include "ChatKalDesktops.h"
#include "messenger/core/CommandCodes.h"

namespace kal::test {
namespace {

constexpr char kOfferEndedOffline[] = "对方不在线，文件传送已结束";
constexpr char kOfferNotDelivered[] = "文件传送请求未能送达，文件传送已结束";
constexpr char kOfferEndedOwnLogout[] = "您已离线，文件传送已结束";
constexpr char kOfflineWarning[] = "你的好友不在线, 可能无法收到你的文件发送请求";
// The server ends a session that sent nothing for this long and tells the friends; a live
// program's heartbeat (every 20 s) keeps its own.
constexpr std::uint32_t kSessionSilenceMs = 30000;

class FileOffersOnScreen : public ChatKalDesktops {
protected:
    ImWorld World() const override {
        ImWorld world = ChatWorld();
        world.sessionSilenceMs = kSessionSilenceMs;
        return world;
    }

    void SetUp() override {
        ChatKalDesktops::SetUp();
        if (IsSkipped()) return;
        a_ = &SeatedClient("a");
        b_ = &SeatedClient("b");
    }

    // A file of the test's own, named `name`.
    QString MakeFile(const std::string& name) {
        const std::filesystem::path file = root_ / name;
        std::ofstream(file, std::ios::binary) << std::string(3000, 'k');
        return QString::fromStdString(file.string());
    }

    // "文件" → "发送文件" in A's window for B, the dialog answering `file`; then A's card for
    // it, once it says `cardText`. The window takes one click in 3 s: the next click waits
    // out that rule, so that each asks for a file.
    void OfferFromA(const QString& file, const QString& cardText) {
        ASSERT_EQ(a_->Ask("filechoose 10002 " + file), "OK");
        if (sinceOffer_.isValid() && sinceOffer_.elapsed() < 3100)
            QTest::qWait(static_cast<int>(3100 - sinceOffer_.elapsed()));
        ASSERT_NO_FATAL_FAILURE(ChooseFromToolMenu(*a_, "xbtnFile", "tmFileSend"));
        sinceOffer_.start();
        const QString name = QFileInfo(file).fileName();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QString text = a_->Transcript(kUserB).value("text").toString();
                return text.contains(name) && text.contains(cardText);
            },
            kShowMs))
            << a_->Transcript(kUserB).value("text").toString().toStdString();
    }

    int FileSessions(ChatKalProcess& c) {
        return QJsonDocument::fromJson(c.Ask("filestate").toUtf8())
            .object()
            .value("count")
            .toInt(-1);
    }

    ChatKalProcess* a_ = nullptr;
    ChatKalProcess* b_ = nullptr;
    QElapsedTimer sinceOffer_;
};

// B's program ends without a word (kill -9) while A's offer waits for its answer: once the
// server has missed B's heartbeats it tells A, and A's card ends with the reason.
TEST_F(FileOffersOnScreen, AnOfferEndsWhenTheFriendsProgramIsKilled) {
    // B first, so that A's friend list knows B online from A's login on.
    ASSERT_NO_FATAL_FAILURE(SeatAndLogIn(*b_, kUserB));
    ASSERT_NO_FATAL_FAILURE(SeatAndLogIn(*a_, kUserA));
    ASSERT_EQ(a_->AskUntil("friendstatus 10002", [](const QString& s) { return s == "0"; }), "0");
    ASSERT_NO_FATAL_FAILURE(OpenChatWindow(*a_, kUserB));
    Shot(*a_, "files-window");

    const QString file = MakeFile("季度报告.txt");
    ASSERT_NO_FATAL_FAILURE(OfferFromA(file, "季度报告.txt"));
    ASSERT_TRUE(server_->WaitForRequest(cmd::FileOffer, 1, std::chrono::milliseconds(kShowMs)));
    // B's window opens on the offer with its card.
    ASSERT_TRUE(TranscriptShows(*b_, kUserA, "季度报告.txt")) << b_->Output().toStdString();
    ASSERT_EQ(FileSessions(*a_), 1);
    Shot(*a_, "files-offer-sent");
    Shot(*b_, "files-offer-received");

    b_->Kill();
    // The server's silence limit, its check and A's next step, with room for a loaded machine.
    const bool ended = TranscriptShows(*a_, kUserB, kOfferEndedOffline, 3 * kSessionSilenceMs);
    Shot(*a_, "files-offer-ended-peer-killed");
    ASSERT_TRUE(ended) << a_->Transcript(kUserB).value("text").toString().toStdString();
    EXPECT_FALSE(a_->Transcript(kUserB).value("text").toString().contains(kOfferNotDelivered));
    EXPECT_EQ(FileSessions(*a_), 0);
    EXPECT_EQ(a_->Ask("friendstatus 10002"), "3");
    EXPECT_EQ(a_->Ask("loggedin"), "1") << "A lost its own session";
    EXPECT_EQ(server_->RequestCount(cmd::FileOffer), 1u);
    EXPECT_TRUE(server_->Violations().empty());
}

// An offer to B while B is offline ends at once after the red warning; one to B online waits
// until A logs out, which ends it; then, with the server gone, "退出" closes A at the first
// click, with no question on the screen.
TEST_F(FileOffersOnScreen, OffersEndForAnOfflineFriendAndOnLogoutThenTheProgramCloses) {
    ASSERT_NO_FATAL_FAILURE(SeatAndLogIn(*a_, kUserA));
    ASSERT_EQ(a_->Ask("friendstatus 10002"), "3");
    ASSERT_NO_FATAL_FAILURE(OpenChatWindow(*a_, kUserB));

    ASSERT_NO_FATAL_FAILURE(OfferFromA(MakeFile("离线.txt"), kOfferEndedOffline));
    const QString html = a_->Transcript(kUserB).value("html").toString();
    EXPECT_TRUE(html.contains(
        QRegularExpression(QStringLiteral("color=\"?red\"?>%1").arg(kOfflineWarning))))
        << html.toStdString();
    EXPECT_EQ(FileSessions(*a_), 0);
    EXPECT_EQ(server_->RequestCount(cmd::FileOffer), 0u);
    Shot(*a_, "files-offer-to-offline-friend");

    // B comes; A's next offer waits for B's answer.
    ASSERT_NO_FATAL_FAILURE(SeatAndLogIn(*b_, kUserB));
    ASSERT_EQ(a_->AskUntil("friendstatus 10002", [](const QString& s) { return s == "0"; }), "0");
    ASSERT_NO_FATAL_FAILURE(OfferFromA(MakeFile("在线.txt"), "在线.txt"));
    ASSERT_TRUE(server_->WaitForRequest(cmd::FileOffer, 1, std::chrono::milliseconds(kShowMs)));
    ASSERT_TRUE(TranscriptShows(*b_, kUserA, "在线.txt")) << b_->Output().toStdString();
    ASSERT_EQ(FileSessions(*a_), 1);

    // A logs out: the state button, then "离线".
    ASSERT_NO_FATAL_FAILURE(ClickOn(*a_, "where lbUserState"));
    ASSERT_NO_FATAL_FAILURE(ClickOn(*a_, "whereitem MIOffLine"));
    ASSERT_EQ(a_->AskUntil("loggedin", [](const QString& s) { return s == "0"; }), "0");
    const bool ended = TranscriptShows(*a_, kUserB, kOfferEndedOwnLogout);
    Shot(*a_, "files-offer-ended-own-logout");
    Shot(*b_, "files-offer-ended-friend-logout");
    ASSERT_TRUE(ended) << a_->Transcript(kUserB).value("text").toString().toStdString();
    EXPECT_TRUE(TranscriptShows(*b_, kUserA, kOfferEndedOffline))
        << b_->Transcript(kUserA).value("text").toString().toStdString();
    EXPECT_EQ(FileSessions(*a_), 0);

    // The server goes; "退出" from the main window's menu closes A at once.
    server_.reset();
    ASSERT_FALSE(Desk(*a_).Windows("ChatKAL").isEmpty());
    ASSERT_NO_FATAL_FAILURE(ClickOn(*a_, "where btnMenu"));
    ASSERT_NO_FATAL_FAILURE(ClickOn(*a_, "whereitem Cancel"));
    const bool closed =
        QTest::qWaitFor([&] { return Desk(*a_).Windows("ChatKAL").isEmpty(); }, kShowMs);
    Shot(*a_, "files-closed-after-logout");
    EXPECT_TRUE(closed) << "still on the screen; boxes: " << a_->Ask("notices", 2000).toStdString();
    EXPECT_TRUE(a_->Exited(kShowMs)) << a_->Output().toStdString();
}

}  // namespace
}  // namespace kal::test
