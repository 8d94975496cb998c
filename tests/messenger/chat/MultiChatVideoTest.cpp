// The multi-person chat's video in one logged-in main window, against the scripted server and
// the scripted media relay: the host (10003) is a headless sender of the test pattern, its
// invitation starts a panel on its stream, the user accepts through the block's link, the
// host's stop ends the own video, and closing the window gives the shared sender back.
#include <QCheckBox>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <atomic>
#include <memory>
#include <set>

#include "ChatFixture.h"
#include "ChatTestSupport.h"
#include "avengine/kalAVSend.h"
#include "avengine/kalMixer.h"
#include "avengine/widgets/kalAVRecv.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/frmChatMulti.h"
#include "messenger/core/CommandCodes.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/ConversationNotices.h"
#include "peers/MediaRelay.h"
#include "platform/base/ByteIO.h"
#include "platform/codec/PacedAudioSource.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/ui/QtText.h"
#include "support/FakeMixer.h"

namespace kal::test {
namespace {

const QString kVideoSession = QStringLiteral("515151");
constexpr std::uint32_t kHost = kStranger;  // 10003, the chat's creator

TUserRecord Member(std::uint32_t id, const char* nick) {
    TUserRecord r;
    r.UserID = id;
    r.NickName = nick;
    return r;
}

// The host's own sender, headless: the test pattern and a tone, registered with the relay as
// 10003 and stepped as the main window steps its own.
class HostSender {
public:
    explicit HostSender(MediaRelay& relay) : send_(Backends()) {
        send_.Start(kHost, "路人甲", relay.Ip(), relay.ControlPort(), 0, "",
                    relay.Knobs().videoSingle);
        step_.setInterval(static_cast<int>(TkalAVSend::kStepInterval));
        QObject::connect(&step_, &QTimer::timeout, [this] { send_.Step(); });
        step_.start();
    }
    ~HostSender() {
        step_.stop();
        send_.Stop();
    }
    bool Registered() { return send_.SendUDP().Registered(); }

private:
    static MediaBackends Backends() {
        MediaBackends b;
        b.MakeFrameSource = [](int, const std::string&) -> std::unique_ptr<FrameSource> {
            return std::make_unique<PatternFrameSource>();
        };
        b.MakeAudioInput = [] { return std::make_unique<ToneSource>(440.0); };
        b.MakeAudioOutput = [] { return std::unique_ptr<AudioSink>(); };
        return b;
    }

    TkalAVSend send_;
    QTimer step_;
};

// The own camera of A's main window: the test pattern, watched for being started, stopped
// and released.
struct SourceWatch {
    std::atomic<int> alive{0};
    std::atomic<int> running{0};
};

class WatchedPattern final : public FrameSource {
public:
    explicit WatchedPattern(std::shared_ptr<SourceWatch> watch) : watch_(std::move(watch)) {
        ++watch_->alive;
    }
    ~WatchedPattern() override {
        Stop();
        --watch_->alive;
    }
    bool Start(int width, int height, int framesPerSecond, OnFrame onFrame) override {
        if (!inner_.Start(width, height, framesPerSecond, std::move(onFrame))) return false;
        running_ = true;
        ++watch_->running;
        return true;
    }
    void Stop() override {
        inner_.Stop();
        if (running_) --watch_->running;
        running_ = false;
    }

private:
    std::shared_ptr<SourceWatch> watch_;
    PatternFrameSource inner_;
    bool running_ = false;
};

class MultiChatVideo : public ChatWindowsTest {
protected:
    void SetUp() override {
        ChatWindowsTest::SetUp();
        media.MakeFrameSource = [watch = camera_](int, const std::string&) {
            return std::unique_ptr<FrameSource>(std::make_unique<WatchedPattern>(watch));
        };
        media.MakeAudioInput = [] { return std::make_unique<ToneSource>(660.0); };
        media.MakeAudioOutput = [] { return std::unique_ptr<AudioSink>(); };
        relay_.emplace();
        server_->UpdateWorld([&](ImWorld& w) {
            w.relayIP = relay_->Ip();
            w.relayPort = relay_->ControlPort();
        });
    }
    void TearDown() override {
        host_.reset();
        ChatWindowsTest::TearDown();
        relay_.reset();
    }

    // 10003 invites A into its chat with B, naming its relay, and the join records follow.
    TfrmChatMulti* Invited() {
        const TUserRecord host = Member(kHost, "路人甲");
        EXPECT_TRUE(
            server_->SendCommandTo(kUserA, BuildAVRequest(host, kUserA, S(kVideoSession), true,
                                                          relay_->Ip(), relay_->ControlPort())));
        if (!WaitFor([] { return FindMultiForm(kVideoSession) != nullptr; })) return nullptr;
        EXPECT_TRUE(server_->SendCommandTo(
            kUserA, BuildMultiJoin(host, kUserA, S(kVideoSession), true, host)));
        EXPECT_TRUE(server_->SendCommandTo(
            kUserA,
            BuildMultiJoin(host, kUserA, S(kVideoSession), false, Member(kUserB, "用户二"))));
        TfrmChatMulti* w = FindMultiForm(kVideoSession);
        EXPECT_TRUE(WaitFor([&] { return w->Chat().Members().size() == 3; }));
        return w;
    }

    // The user clicks "接受" in the host's block; the relay's address comes back, and Tmr_AV
    // starts the own video after its two seconds.
    void Accept(TfrmChatMulti& w) {
        const QString link = QStringLiteral(R"(a[href="VHAccept_%1"])").arg(kHost);
        ASSERT_TRUE(WaitFor([&] { return !chat_test::CentreOf(*w.Transcript(), link).isNull(); }));
        ASSERT_TRUE(chat_test::ClickOn(*w.Transcript(), link));
        ASSERT_TRUE(Sent(19050, 1));
        ASSERT_TRUE(WaitFor([&] {
            Settle();
            return server_->RequestCount(cmd::MultiAVResponse) >= 2;
        }));
    }

    // The window sends from this thread's events (a link's navigation among them): wait with
    // them running.
    bool Sent(std::uint32_t code, std::size_t count) {
        return WaitFor([&] {
            Settle();
            return server_->RequestCount(code) >= count;
        });
    }

    std::set<std::uint32_t> Addressed(std::uint32_t code, std::size_t offset) const {
        std::set<std::uint32_t> to;
        for (const ImRequest& r : server_->RequestsOf(code))
            to.insert(ByteReader(r.bytes).At(offset).U32());
        return to;
    }

    // The scripted relay checks the registrations with the installation keys of the test's
    // program folder, as the clients write them.
    std::optional<MediaRelay> relay_;
    std::optional<HostSender> host_;
    std::shared_ptr<SourceWatch> camera_ = std::make_shared<SourceWatch>();
};

TEST_F(MultiChatVideo, TheHostsStreamShowsAcceptingStartsTheOwnVideoAndTheHostsStopEndsIt) {
    TfrmChatIM& a = LogIn(kUserA);
    host_.emplace(*relay_);
    ASSERT_TRUE(WaitFor([&] { return host_->Registered(); }));
    server_->ClearRecords();

    TfrmChatMulti* w = Invited();
    ASSERT_NE(w, nullptr);
    // The first free panel shows the host's stream: pictures arrive through the relay.
    ASSERT_TRUE(WaitFor([&] { return w->PanelUsers()[0] == kHost; }));
    TkalAVRecv* panel = w->Panel(0);
    ASSERT_TRUE(WaitFor([&] { return panel->FramesShown() >= 3; }));
    EXPECT_FALSE(panel->ShownPicture().isNull());
    EXPECT_EQ(w->PanelUsers()[5], 0u) << "no own video before the user accepts";
    EXPECT_EQ(a.AVSendUsers(), 0);

    ASSERT_NO_FATAL_FAILURE(Accept(*w));
    // After the two seconds: the own video on the relay handed out, one acceptance to every
    // other member, none to the own user.
    EXPECT_EQ(server_->RequestCount(cmd::MultiAVResponse), 2u);
    EXPECT_EQ(Addressed(cmd::MultiAVResponse, 26), (std::set<std::uint32_t>{kHost, kUserB}));
    for (const ImRequest& r : server_->RequestsOf(cmd::MultiAVResponse))
        EXPECT_EQ(r.bytes[76], 1) << "an acceptance";
    EXPECT_EQ(w->PanelUsers()[5], kUserA);
    EXPECT_TRUE(w->Panel(5)->Active());
    EXPECT_EQ(w->AVSendStarts(), 1);
    EXPECT_EQ(a.AVSendUsers(), 1);
    EXPECT_EQ(a.Core().Sender.GetAVRelayPort(), relay_->ControlPort());

    // The host stops: the own video ends, every member but the own user is told.
    server_->ClearRecords();
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, BuildAVStop(Member(kHost, "路人甲"), kUserA, S(kVideoSession), true)));
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return server_->RequestCount(cmd::MultiAVStop) >= 2;
    }));
    EXPECT_EQ(Addressed(cmd::MultiAVStop, 27), (std::set<std::uint32_t>{kHost, kUserB}));
    EXPECT_FALSE(w->Panel(5)->Active());
    EXPECT_EQ(w->AVSendStarts(), 0);
    EXPECT_EQ(a.AVSendUsers(), 0);
    // The last user gone, the relay is given back once.
    EXPECT_TRUE(Sent(19055, 1));
    EXPECT_EQ(server_->RequestCount(19055), 1u);
    EXPECT_EQ(camera_->alive, 0) << "the own camera is released";
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
    EXPECT_TRUE(relay_->Violations().empty()) << relay_->Violations().front();
}

TEST_F(MultiChatVideo, ClosingWhileTheOwnVideoRunsGivesBackEveryUserItTook) {
    TfrmChatIM& a = LogIn(kUserA);
    host_.emplace(*relay_);
    TfrmChatMulti* w = Invited();
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(Accept(*w));
    ASSERT_TRUE(w->Panel(5)->Active());
    EXPECT_EQ(w->AVSendStarts(), 1);
    EXPECT_EQ(a.AVSendUsers(), 1);
    EXPECT_TRUE(a.AVSend().Started());
    EXPECT_EQ(camera_->running, 1) << "the own camera runs";
    // The own picture comes back from the relay into the own panel.
    ASSERT_TRUE(WaitFor([&] { return w->Panel(5)->FramesShown() >= 3; }));

    server_->ClearRecords();
    answers.push_back(true);  // "是否退出多人聊天？"
    const QPointer<TfrmChatMulti> window(w);
    w->close();
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return window.isNull();
    }));
    EXPECT_EQ(questions.back(), "是否退出多人聊天？");
    EXPECT_EQ(a.AVSendUsers(), 0);
    // With no other user the sender stops and the pattern source is released.
    EXPECT_FALSE(a.AVSend().Started());
    EXPECT_EQ(camera_->alive, 0);
    EXPECT_EQ(camera_->running, 0);
    EXPECT_TRUE(Sent(19055, 1));
    EXPECT_EQ(server_->RequestCount(19055), 1u);
    EXPECT_EQ(a.Core().Sender.GetAVRelayPort(), 0);
    // The leave goes to every member, the own user included.
    EXPECT_EQ(Addressed(20099, 34), (std::set<std::uint32_t>{kUserA, kHost, kUserB}));
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
    EXPECT_TRUE(relay_->Violations().empty()) << relay_->Violations().front();
}

// Five panels for the others: a sixth invitation is ignored whole. "语音" switches every panel's
// sound and the sliders; the sliders set the mixer's lines; the record-source menu checks its
// item.
TEST_F(MultiChatVideo, ASixthStreamIsIgnoredAndTheSoundControlsReachPanelsAndMixer) {
    // The sound server's mixer as a recording fake, with the synthesizer line as the sound
    // cards of old had it, and a microphone port of the installed audioconfig.ini.
    struct SoundCard : FakeMixer {
        using FakeMixer::FakeMixer;
        bool SetVolume(int line, std::uint16_t value) override {
            if (line != 3) return FakeMixer::SetVolume(line, value);
            calls.push_back("volume 3 " + std::to_string(value));
            return true;
        }
    } mixer({"analog-input-line", "analog-input-mic"});
    mixer.volumes[1] = 1000;
    const ScopedMixerDevice installed(mixer);
    // The ports the program records from: a microphone, and a line for what plays.
    Write(ProgramDir() / "audioconfig.ini",
          "[InMic]\nCount=1\ninMic_1=analog-input-mic\n"
          "[InMixer]\nCount=1\nInWave_1=analog-input-line\n");
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatMulti* w = Invited();
    ASSERT_NE(w, nullptr);
    for (std::uint32_t id = 20001; id <= 20005; ++id) {
        const TUserRecord other = Member(id, "别人");
        ASSERT_TRUE(
            server_->SendCommandTo(kUserA, BuildAVRequest(other, kUserA, S(kVideoSession), true,
                                                          relay_->Ip(), relay_->ControlPort())));
    }
    const auto users = [&] { return w->PanelUsers(); };
    ASSERT_TRUE(WaitFor([&] { return users()[4] == 20004; }));
    ASSERT_TRUE(WaitFor([&] { return BodyHtml(*w->Transcript()).contains("VHAccept_20004"); }));
    Settle();
    EXPECT_EQ(users(), (std::array<std::uint32_t, 6>{kHost, 20001, 20002, 20003, 20004, 0}));
    EXPECT_FALSE(BodyHtml(*w->Transcript()).contains("VHAccept_20005")) << "no block either";

    auto* voice = w->findChild<QCheckBox*>("chkOpenAV");
    auto* vol = w->findChild<QSlider*>("sldVol");
    auto* mic = w->findChild<QSlider*>("sldMic");
    ASSERT_TRUE(voice && vol && mic);
    EXPECT_TRUE(voice->isChecked());
    // Shown, the sliders read the speakers and the microphone.
    EXPECT_EQ(vol->value(), 65535);
    EXPECT_EQ(mic->value(), 1000);
    QTest::mouseClick(voice, Qt::LeftButton);
    EXPECT_FALSE(vol->isEnabled());
    EXPECT_FALSE(mic->isEnabled());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(w->Panel(i)->Stream().AudioPaused()) << i;
    EXPECT_FALSE(a.AVSend().AudioEnabled()) << "the own microphone is off";
    QTest::mouseClick(voice, Qt::LeftButton);
    EXPECT_TRUE(vol->isEnabled());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(w->Panel(i)->Stream().AudioPaused()) << i;
    EXPECT_TRUE(a.AVSend().AudioEnabled());

    // The microphone slider sets the microphone and the synthesizer, the volume the speakers.
    mixer.calls.clear();
    mic->setFocus();
    QTest::keyClick(mic, Qt::Key_End);
    vol->setFocus();
    QTest::keyClick(vol, Qt::Key_Home);
    EXPECT_EQ(mic->value(), 65535);
    EXPECT_EQ(mixer.Calls(),
              (std::vector<std::string>{"volume 1 65535", "volume 3 65535", "volume 0 0"}));

    // "语音" is chosen when the chat starts; another item takes its check.
    auto* menu = w->findChild<QMenu*>("popSetAudio");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    EXPECT_EQ(mixer.activePort, "analog-input-mic");
    EXPECT_EQ(mixer.monitor, false);
    menu->actions()[2]->trigger();
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isChecked());
    EXPECT_EQ(mixer.activePort, "analog-input-line");
    EXPECT_EQ(mixer.monitor, true) << "karaoke plays the microphone back";
}

// No relay address two seconds after accepting: the notice, no answer, no own video.
TEST_F(MultiChatVideo, WithoutARelayTheAcceptanceEndsInItsNotice) {
    server_->UpdateWorld([](ImWorld& world) {
        world.relayIP = 0;
        world.relayPort = 0;
    });
    TfrmChatIM& a = LogIn(kUserA);
    TfrmChatMulti* w = Invited();
    ASSERT_NE(w, nullptr);
    server_->ClearRecords();
    const QString link = QStringLiteral(R"(a[href="VHAccept_%1"])").arg(kHost);
    ASSERT_TRUE(WaitFor([&] { return !chat_test::CentreOf(*w->Transcript(), link).isNull(); }));
    ASSERT_TRUE(chat_test::ClickOn(*w->Transcript(), link));
    ASSERT_TRUE(Sent(19050, 1));
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return BodyText(*w->Transcript()).contains("提示:打开视频通道失败,无法进行视频聊天!");
    }));
    EXPECT_EQ(server_->RequestCount(cmd::MultiAVResponse), 0u);
    EXPECT_EQ(w->PanelUsers()[5], 0u);
    EXPECT_EQ(a.AVSendUsers(), 0);
}

// The creator: its own video runs from the start; an acceptance starts that member's panel on
// the answer's relay; its "结束" stops that member only; closing gives the sender back.
TEST_F(MultiChatVideo, TheCreatorStopsOneMemberAndGivesTheSenderBackOnClosing) {
    TfrmChatIM& a = LogIn(kUserA);
    a.Core().Sender.SendCmdGetAVServer();
    ASSERT_TRUE(WaitFor([&] { return a.Core().Sender.GetAVRelayPort() != 0; }));
    server_->ClearRecords();
    TfrmChatMulti* w = CreateMultiChat(a, {kUserB}, QString());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsCreator());
    EXPECT_EQ(w->PanelUsers()[5], kUserA);
    EXPECT_EQ(w->AVSendStarts(), 1);
    EXPECT_EQ(a.AVSendUsers(), 1);
    ASSERT_TRUE(Sent(cmd::MultiAVRequest, 1));

    host_.emplace(*relay_);  // B's stream, for the panel to show
    ASSERT_TRUE(server_->SendCommandTo(
        kUserA, BuildAVResponse(Member(kUserB, "用户二"), kUserA, true, S(w->SessionID()), true,
                                relay_->Ip(), relay_->ControlPort())));
    ASSERT_TRUE(WaitFor([&] { return w->PanelUsers()[0] == kUserB; }));
    const QString stop = QStringLiteral(R"(a[href="VHStop_%1"])").arg(kUserB);
    ASSERT_TRUE(WaitFor([&] { return !chat_test::CentreOf(*w->Transcript(), stop).isNull(); }));
    server_->ClearRecords();
    ASSERT_TRUE(chat_test::ClickOn(*w->Transcript(), stop));
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return server_->RequestCount(cmd::MultiAVStop) >= 1;
    }));
    EXPECT_EQ(Addressed(cmd::MultiAVStop, 27), (std::set<std::uint32_t>{kUserB}));
    EXPECT_TRUE(w->Panel(5)->Active()) << "the creator's own video goes on";
    EXPECT_EQ(a.AVSendUsers(), 1);

    answers.push_back(true);
    const QPointer<TfrmChatMulti> window(w);
    w->close();
    ASSERT_TRUE(WaitFor([&] {
        Settle();
        return window.isNull();
    }));
    EXPECT_EQ(a.AVSendUsers(), 0);
    EXPECT_TRUE(Sent(19055, 1));
    EXPECT_EQ(server_->RequestCount(19055), 1u);
    EXPECT_TRUE(server_->Violations().empty()) << server_->Violations().front();
}

}  // namespace
}  // namespace kal::test
