// Two real ChatKAL processes in an audio or a video conversation through the scripted server
// and a media relay of this test. Each process has its own data folder, the test pattern
// camera and a private sound server whose microphone is a sine (440 Hz for A, 660 Hz for B)
// and whose speakers are a null sink that the test records. A starts the conversation from the
// window's menu, B accepts through the invitation block's link; the server sees the signalling
// in its order and byte-exact, each side sees and hears the other (and its own picture back
// from the relay, never its own voice), and "结束" on A brings both windows back to idle.
#include <QProcess>
#include <algorithm>
#include <map>

#include "AVCallCodes.h"
#include "AVCallRig.h"
#include "avengine/AVSet.h"
#include "support/ShownFrameNumbers.h"
#include "wizard/WizardDriver.h"

namespace kal::test {
namespace {

constexpr std::uint32_t kLeave = 1002, kReceiverRegistration = 1501;

class AVCallEndToEnd : public AVCallRig<ChatKalProcesses> {
protected:
    void SetUp() override {
        AVCallRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        a_ = &Client("a");
        b_ = &Client("b");
        Equip(*a_, soundA_);
        Equip(*b_, soundB_);
        ASSERT_TRUE(a_->Start(installed_)) << a_->Output().toStdString();
        ASSERT_TRUE(b_->Start(installed_)) << b_->Output().toStdString();
        ASSERT_EQ(a_->Ask("login 10001 pass1"), "OK");
        ASSERT_EQ(b_->Ask("login 10002 pass2"), "OK");
        const auto one = [](const QString& s) { return s == "1"; };
        ASSERT_EQ(a_->AskUntil("loggedin", one), "1") << a_->Output().toStdString();
        ASSERT_EQ(b_->AskUntil("loggedin", one), "1") << b_->Output().toStdString();
        ASSERT_EQ(a_->AskUntil("open 10002", [](const QString& s) { return s == "OK"; }), "OK");
        widthA_ = CallState(*a_, kUserB).value("width").toInt();
        server_->ClearRecords();
    }

    void TearDown() override {
        if (HasFailure())
            for (const auto& line : server_->Violations()) std::cerr << "server: " << line << "\n";
        AVCallRig::TearDown();
    }

    // A chooses the menu item; B accepts through the block's link once it shows.
    void Call(const QString& menuItem) {
        ASSERT_EQ(a_->Ask("avmenu 10002 " + menuItem), "OK");
        const QString accepted =
            b_->AskUntil("avlink 10001 VHAccept_10001", [](const QString& s) { return s == "OK"; });
        ASSERT_EQ(accepted, "OK") << b_->Output().toStdString();
    }

    // Waits until both panels of the side are active and its own panel is started.
    static bool BothPanelsActive(ChatKalProcess& c, std::uint32_t friendId) {
        return QTest::qWaitFor(
            [&] {
                const QJsonObject s = CallState(c, friendId);
                return s.value("friend").toObject().value("active").toBool() &&
                       s.value("self").toObject().value("active").toBool();
            },
            kColdStartMs);
    }

    // The pictures a panel of the side shows, read until their frame number has moved five frames
    // on (within the cold-start time): each one a frame that was sent, none earlier than the one
    // before.
    static testing::AssertionResult PlaysForward(ChatKalProcess& c, std::uint32_t friendId,
                                                 const char* panel) {
        ShownFrameNumbers numbers;
        const bool moved = QTest::qWaitFor(
            [&] {
                const qint64 n =
                    CallState(c, friendId).value(panel).toObject().value("number").toInteger(-1);
                numbers.Add(n < 0 ? std::nullopt
                                  : std::optional<std::uint32_t>(static_cast<std::uint32_t>(n)));
                return numbers.MovedOn(5) || !numbers.PlaysForward();
            },
            kColdStartMs);
        if (testing::AssertionResult forward = numbers.PlaysForward(); !forward)
            return forward << "\n" << c.Output().toStdString();
        if (!moved)
            return testing::AssertionFailure()
                   << "did not move five frames on: " << numbers.Text(SIZE_MAX) << "\n"
                   << c.Output().toStdString();
        return testing::AssertionSuccess();
    }

    // The AV signalling the server saw, as (code, sender) in arrival order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Signalling() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
        const std::map<std::uint32_t, std::size_t> senderAt = {
            {kAudioRequest, 45}, {kVideoRequest, 45}, {kResponse, 41}, {kStop, 42}};
        for (const ImRequest& r : server_->Requests()) {
            if (r.code == kGetRelay) {
                ByteReader rd(r.bytes);
                seen.emplace_back(r.code, rd.At(18).U32());
            } else if (const auto at = senderAt.find(r.code); at != senderAt.end()) {
                ByteReader rd(r.bytes);
                seen.emplace_back(r.code, rd.At(at->second).U32());
            }
        }
        return seen;
    }

    // The ends the server passed on, as "from>to" with "(no session)" where the addressee had
    // none.
    std::string EndsPassedOn() const {
        std::string text;
        for (const ImServer::Relay& r : server_->Relays())
            if (r.code == kStop)
                text += std::to_string(r.from) + ">" + std::to_string(r.to) +
                        (r.delivered ? " " : "(no session) ");
        return text.empty() ? "none" : text;
    }

    // "结束" on A: both windows idle with the page hidden and the width back; one 50014, one
    // 19055 from each side; two leaves from every panel that was started.
    void EndFromA() {
        ASSERT_EQ(a_->Ask("avpress 10002 btnStopAV"), "OK");
        for (auto [c, friendId] : {std::pair{a_, kUserB}, std::pair{b_, kUserA}}) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // An answer that did not come (an empty object) is no idle window.
                    const QJsonObject s = CallState(*c, friendId);
                    return s.contains("kind") && s.value("kind").toInt() == 0 &&
                           !s.value("page").toBool() &&
                           !s.value("friend").toObject().value("active").toBool() &&
                           !s.value("self").toObject().value("active").toBool();
                },
                kAnswerMs))
                << c->Name() << ": " << c->Ask("avstate " + QString::number(friendId)).toStdString()
                << "; ends the server took: " << server_->RequestCount(kStop)
                << "; ends it passed on: " << EndsPassedOn();
        }
        EXPECT_EQ(CallState(*a_, kUserB).value("width").toInt(), widthA_);
        ASSERT_TRUE(
            server_->WaitForRequest(kReleaseRelay, 2, std::chrono::milliseconds(kAnswerMs)));
        EXPECT_EQ(server_->RequestCount(kStop), 1u);
        std::map<std::uint32_t, int> releases;
        for (const ImRequest& r : server_->RequestsOf(kReleaseRelay))
            ++releases[ByteReader(r.bytes).At(14).U32()];
        EXPECT_EQ(releases, (std::map<std::uint32_t, int>{{kUserA, 1}, {kUserB, 1}}));
        // Every panel's receiver leaves twice from its own address: four panels.
        ASSERT_TRUE(relay_->WaitUntil([](const MediaRelayStats& s) { return s.leaves >= 8; },
                                      std::chrono::milliseconds(kAnswerMs)));
        std::map<std::pair<std::uint32_t, std::uint16_t>, int> leaves;
        for (const RelayArrival& r : relay_->ArrivalsOf(kLeave)) ++leaves[{r.ip, r.port}];
        EXPECT_EQ(leaves.size(), 4u);
        for (const auto& [from, count] : leaves) EXPECT_EQ(count, 2) << from.second;
        // Within the schedule: at most ten registrations from each receiver.
        std::map<std::pair<std::uint32_t, std::uint16_t>, int> registrations;
        for (const RelayArrival& r : relay_->ArrivalsOf(kReceiverRegistration))
            ++registrations[{r.ip, r.port}];
        for (const auto& [from, count] : registrations) EXPECT_LE(count, 10) << from.second;
        // Both shared senders stopped: no user left, the pattern cameras released.
        for (auto [c, friendId] : {std::pair{a_, kUserB}, std::pair{b_, kUserA}}) {
            EXPECT_EQ(c->AskUntil("avsend", [](const QString& s) { return s == "0"; }), "0");
            EXPECT_FALSE(CallState(*c, friendId).value("sending").toBool()) << c->Name();
        }
        EXPECT_TRUE(server_->Violations().empty());
        EXPECT_TRUE(relay_->Violations().empty());
    }

    ChatKalProcess* a_ = nullptr;
    ChatKalProcess* b_ = nullptr;
    int widthA_ = 0;
};

TEST_F(AVCallEndToEnd, AVideoCallShowsAndPlaysEachSideToTheOther) {
    ASSERT_NO_FATAL_FAILURE(Call("tmVideoStart"));
    ASSERT_TRUE(BothPanelsActive(*a_, kUserB)) << a_->Output().toStdString();
    ASSERT_TRUE(BothPanelsActive(*b_, kUserA)) << b_->Output().toStdString();

    // 3.124's sequence, in its order: each side's request and each side's answer.
    ASSERT_TRUE(server_->WaitForRequest(kResponse, 2, std::chrono::milliseconds(kAnswerMs)));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {kGetRelay, kUserA}, {kVideoRequest, kUserA}, {kResponse, kUserB},
        {kGetRelay, kUserB}, {kVideoRequest, kUserB}, {kResponse, kUserA},
    };
    EXPECT_EQ(Signalling(), expected);
    EXPECT_TRUE(server_->Violations().empty());

    // Pictures: each friend panel shows the other's pattern, each own panel the own one back
    // from the relay, playing forward frame after frame.
    for (auto [c, friendId] : {std::pair{a_, kUserB}, std::pair{b_, kUserA}})
        for (const char* panel : {"friend", "self"})
            EXPECT_TRUE(PlaysForward(*c, friendId, panel)) << c->Name() << " " << panel;

    // Sound: each side hears the other's microphone and never its own.
    EXPECT_TRUE(Hears(soundB_, kToneA, kToneB)) << b_->Output().toStdString();
    EXPECT_TRUE(Hears(soundA_, kToneB, kToneA)) << a_->Output().toStdString();

    ASSERT_NO_FATAL_FAILURE(EndFromA());
}

TEST_F(AVCallEndToEnd, AnAudioCallCarriesTheTonesWithoutVideo) {
    ASSERT_NO_FATAL_FAILURE(Call("tmAudioStart"));
    ASSERT_TRUE(BothPanelsActive(*a_, kUserB)) << a_->Output().toStdString();
    ASSERT_TRUE(BothPanelsActive(*b_, kUserA)) << b_->Output().toStdString();
    ASSERT_TRUE(server_->WaitForRequest(kResponse, 2, std::chrono::milliseconds(kAnswerMs)));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {kGetRelay, kUserA}, {kAudioRequest, kUserA}, {kResponse, kUserB},
        {kGetRelay, kUserB}, {kAudioRequest, kUserB}, {kResponse, kUserA},
    };
    EXPECT_EQ(Signalling(), expected);

    EXPECT_TRUE(Hears(soundB_, kToneA, kToneB)) << b_->Output().toStdString();
    EXPECT_TRUE(Hears(soundA_, kToneB, kToneA)) << a_->Output().toStdString();
    // Video is disabled on every panel: none has drawn a picture.
    for (auto [c, friendId] : {std::pair{a_, kUserB}, std::pair{b_, kUserA}}) {
        const QJsonObject s = CallState(*c, friendId);
        EXPECT_EQ(s.value("friend").toObject().value("frames").toInt(), 0) << c->Name();
        EXPECT_EQ(s.value("self").toObject().value("frames").toInt(), 0) << c->Name();
    }

    ASSERT_NO_FATAL_FAILURE(EndFromA());
}

// --- the device that the setup wizard stored ---

TEST_F(AVCallEndToEnd, TheCameraTheWizardStoredIsTheOneAVideoCallOpens) {
    const std::optional<int> stored = RunWizardFor(a_->DataDir(), true);
    ASSERT_TRUE(stored);
    ASSERT_GE(*stored, 0);
    EXPECT_EQ(ReadAVSet(a_->DataDir() / "AVSet.ini").VideoDrvIndex, *stored);
    ASSERT_NO_FATAL_FAILURE(Call("tmVideoStart"));
    ASSERT_TRUE(BothPanelsActive(*a_, kUserB)) << a_->Output().toStdString();
    // A's own pattern comes back from the relay, and B sees it.
    EXPECT_TRUE(PlaysForward(*a_, kUserB, "self")) << a_->Output().toStdString();
    EXPECT_TRUE(PlaysForward(*b_, kUserA, "friend")) << b_->Output().toStdString();
    ASSERT_NO_FATAL_FAILURE(EndFromA());
}

TEST_F(AVCallEndToEnd, WithNoCameraStoredAVideoCallCarriesSoundOnly) {
    ASSERT_EQ(RunWizardFor(a_->DataDir(), false), -1);
    EXPECT_EQ(ReadAVSet(a_->DataDir() / "AVSet.ini").VideoDrvIndex, -1);
    ASSERT_NO_FATAL_FAILURE(Call("tmVideoStart"));
    ASSERT_TRUE(BothPanelsActive(*a_, kUserB)) << a_->Output().toStdString();
    ASSERT_TRUE(BothPanelsActive(*b_, kUserA)) << b_->Output().toStdString();
    // B's camera still runs (its own choice), while A sends sound alone.
    EXPECT_TRUE(PlaysForward(*a_, kUserB, "friend")) << a_->Output().toStdString();
    EXPECT_TRUE(Hears(soundB_, kToneA, kToneB)) << b_->Output().toStdString();
    EXPECT_EQ(CallState(*a_, kUserB).value("self").toObject().value("frames").toInt(), 0);
    EXPECT_EQ(CallState(*b_, kUserA).value("friend").toObject().value("frames").toInt(), 0);
    ASSERT_NO_FATAL_FAILURE(EndFromA());
}

}  // namespace
}  // namespace kal::test
