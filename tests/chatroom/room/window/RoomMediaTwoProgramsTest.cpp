// Two real 88vox processes on the microphones of one room. Each runs offscreen with its own
// data folder, the test pattern camera and a private sound server whose microphone is a sine
// (440 Hz for A, 660 Hz for B); the scripted room server names a media relay of this test,
// and the scripted hall hands each its own media value, by which the relay knows the room's
// senders (they register as user 0). A asks for a microphone and switches its video on; B
// takes the next slot; A gives its microphone back.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTest>
#include <fstream>
#include <optional>

#include "TwoProgramsRig.h"
#include "peers/MediaRelay.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"
#include "support/PrivateSound.h"
#include "support/VideoQuality.h"
#include "wizard/WizardDriver.h"

namespace kal::room::test {
namespace {

using kal::test::MediaRelay;
using kal::test::MediaRelayKnobs;

constexpr std::uint32_t kValueA = 41, kValueB = 42;
constexpr std::uint8_t kVideoChannel = 1, kAudioChannel = 2;

// One slot panel as the hook's "mics" shows it.
struct Slot {
    int slot = 0;
    std::uint32_t user = 0;
    bool started = false, own = false, audio = false, video = false;
};
std::optional<Slot> SlotOf(const QString& mics, std::uint32_t user) {
    for (const QString& panel : mics.split('|')) {
        const QStringList f = panel.split(':');
        if (f.size() != 6 || f[1].toUInt() != user) continue;
        return Slot{f[0].toInt(), f[1].toUInt(), f[2] == "1",
                    f[3] == "1",  f[4] == "1",   f[5] == "1"};
    }
    return std::nullopt;
}

class RoomMediaTwoPrograms : public TwoProgramsRig {
protected:
    void SetUp() override {
        TwoProgramsRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MediaRelayKnobs knobs;
        knobs.roomMembers = {{kValueA, kA}, {kValueB, kB}};
        relay_.emplace(knobs);  // the installation's key, which TwoProgramsRig set
        ASSERT_EQ(ServerAnswer("relay " + std::to_string(relay_->ControlPort())), "OK");
        for (auto [id, value] : {std::pair{kA, kValueA}, std::pair{kB, kValueB}}) {
            ASSERT_EQ(ServerAnswer("media " + std::to_string(id) + " " + std::to_string(value)),
                      "OK");
            // Every right, so that the control panel offers the public microphone.
            ASSERT_EQ(ServerAnswer("owner " + std::to_string(id)), "OK");
        }
    }
    void TearDown() override {
        TwoProgramsRig::TearDown();
        relay_.reset();
    }

    static QProcessEnvironment Devices(const std::string& soundServer) {
        QProcessEnvironment env;
        env.insert("PULSE_SERVER", QString::fromStdString(soundServer));
        env.insert("KAL_TEST_CAMERA", "pattern");
        return env;
    }

    // The public microphone through the control panel, the own video and microphone on. The
    // grant (11107) starts the sender; the room's notice that follows it (8033) makes the slot
    // the member's own public one, and only then does "开始视频" switch the video on.
    void TakeMic(Program& program, std::uint32_t member) {
        ASSERT_EQ(program.Ask("ctlmic"), "MENU:排麦|公麦");
        ASSERT_EQ(program.Ask("ctlmode 公麦"), "放麦");
        ASSERT_EQ(AskUntil(program, "avsend", [](const QString& a) { return a.startsWith("1|"); })
                      .left(1),
                  "1");
        const QString mics = AskUntil(program, "mics", [member](const QString& m) {
            const auto slot = SlotOf(m, member);
            return slot && slot->started && slot->own;
        });
        ASSERT_TRUE(SlotOf(mics, member)) << "the own slot: " << mics.toStdString();
        // The send-audio picture then offers to stop the voice that now goes out.
        ASSERT_EQ(program.Ask("ctlsendaudio"), "0");
        ASSERT_TRUE(QTest::qWaitFor([&] { return MediaFrom(member, kAudioChannel) > 8; }, 60000))
            << "the voice flows before the video is switched on: " << RelaySaw(member);
        EXPECT_EQ(MediaFrom(member, kVideoChannel), 0)
            << "the granted sender lets no picture out before \"开始视频\"";
        ASSERT_EQ(program.Ask("ctlvideo"), "停止视频");
    }

    // The media datagrams of the member's sender that reached the relay on the channel.
    int MediaFrom(std::uint32_t member, std::uint8_t channel) {
        const auto senders = relay_->Senders();
        const auto sender = senders.find(member);
        if (sender == senders.end()) return 0;
        int n = 0;
        for (const auto& a : relay_->ArrivalsOf(0xF1234567))
            if (std::pair{a.ip, a.port} == sender->second && a.bytes.size() > 10 &&
                a.bytes[10] == channel)
                ++n;
        return n;
    }
    bool WaitForMedia(std::uint32_t member) {
        return QTest::qWaitFor(
            [&] {
                return MediaFrom(member, kVideoChannel) > 8 && MediaFrom(member, kAudioChannel) > 8;
            },
            60000);
    }
    // The capture logs in a program's data folder, for a failure's message.
    std::string CaptureLogs(const std::string& name) {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(dir_.path().toStdString()) / name))
            if (entry.path().extension() == ".log") {
                std::ifstream in(entry.path());
                text += entry.path().filename().string() + ": " +
                        std::string(std::istreambuf_iterator<char>(in), {});
            }
        return text;
    }
    // Waits until the program's panel of `slot` shows a picture (after a few), then checks
    // that it is the pattern it carries, sharp.
    void ExpectPattern(Program& program, int slot) {
        const QString file = dir_.path() + "/picture.bgr";
        const QString command = QStringLiteral("micpicture %1 %2").arg(slot).arg(file);
        const QStringList answer = AskUntil(program, command, [](const QString& a) {
                                       return a != "NONE" && a.section(' ', 2).toInt() > 3;
                                   }).split(' ');
        ASSERT_EQ(answer.size(), 3) << answer.join(' ').toStdString();
        const int width = answer[0].toInt(), height = answer[1].toInt();
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        ASSERT_EQ(static_cast<std::size_t>(bytes.size()), BgrFrameBytes(width, height));
        const auto* bgr = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const auto number = ReadPatternNumber(bgr, width, height);
        ASSERT_TRUE(number) << "the panel shows the pattern's number";
        const auto source = PatternFrame(*number, width, height);
        EXPECT_GT(kal::test::Psnr(bgr, source.data(), source.size()), 30.0);
    }

    // What the relay saw of a member's sender, for a failure's message.
    std::string RelaySaw(std::uint32_t member) {
        const auto s = relay_->Stats();
        return "registrations " + std::to_string(s.senderRegistrations) + ", known as member " +
               std::to_string(relay_->Senders().contains(member)) + ", video " +
               std::to_string(MediaFrom(member, kVideoChannel)) + ", audio " +
               std::to_string(MediaFrom(member, kAudioChannel)) + ", first copies " +
               std::to_string(s.firstCopies) + ", faults " + std::to_string(s.violations);
    }

    kal::test::Sound soundA_{440};
    kal::test::Sound soundB_{660};
    std::optional<MediaRelay> relay_;
};

TEST_F(RoomMediaTwoPrograms, EachSendsAsUser0KnownByItsValueAndThePanelsFollowTheMicrophones) {
    ASSERT_TRUE(soundA_.daemon) << soundA_.error;
    ASSERT_TRUE(soundB_.daemon) << soundB_.error;
    Program& a = Start("a", kA, Devices(soundA_.daemon->Server()));
    Program& b = Start("b", kB, Devices(soundB_.daemon->Server()));
    ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
    ASSERT_NO_FATAL_FAILURE(EnterRoom(b));

    // A on the microphone (30001, 11107, 8033) with its video on (20098).
    ASSERT_NO_FATAL_FAILURE(TakeMic(a, kA));
    ASSERT_TRUE(WaitForMedia(kA)) << "A's pictures and voice reach the relay as A's: "
                                  << RelaySaw(kA) << "\n"
                                  << CaptureLogs("a") << a.Ask("avsend").toStdString();
    for (const auto& s : relay_->ArrivalsOf(3000))
        EXPECT_EQ(s.bytes[25] | s.bytes[26] | s.bytes[27] | s.bytes[28], 0)
            << "the room's sender registers as user 0";
    const QString ownA = AskUntil(a, "mics", [](const QString& m) {
        const auto slot = SlotOf(m, kA);
        return slot && slot->started && slot->video;
    });
    const auto slotA = SlotOf(ownA, kA);
    ASSERT_TRUE(slotA) << ownA.toStdString();
    EXPECT_TRUE(slotA->own) << "A's own panel shows the own capture";
    EXPECT_FALSE(slotA->audio) << "and never plays A's own voice";
    const auto seenByB = SlotOf(AskUntil(b, "mics",
                                         [](const QString& m) {
                                             const auto slot = SlotOf(m, kA);
                                             return slot && slot->started;
                                         }),
                                kA);
    ASSERT_TRUE(seenByB);
    EXPECT_FALSE(seenByB->own);
    EXPECT_TRUE(seenByB->audio) << "B plays A's voice";
    EXPECT_EQ(a.Ask("avsend"), "1|1|0|1") << "sending, registered, capturing, voice on";
    ASSERT_NO_FATAL_FAILURE(ExpectPattern(a, slotA->slot)) << "A sees itself, locally";
    ASSERT_NO_FATAL_FAILURE(ExpectPattern(b, seenByB->slot)) << "B sees A";
    EXPECT_TRUE(kal::test::Hears(soundB_, 440, 660)) << "B hears A";

    // B takes the next slot: A watches B.
    ASSERT_NO_FATAL_FAILURE(TakeMic(b, kB));
    ASSERT_TRUE(WaitForMedia(kB)) << "B's pictures and voice reach the relay as B's: "
                                  << RelaySaw(kB) << "\n"
                                  << CaptureLogs("b");
    const auto seenByA = SlotOf(AskUntil(a, "mics",
                                         [](const QString& m) {
                                             const auto slot = SlotOf(m, kB);
                                             return slot && slot->started;
                                         }),
                                kB);
    ASSERT_TRUE(seenByA);
    EXPECT_TRUE(seenByA->audio && !seenByA->own);
    ASSERT_NO_FATAL_FAILURE(ExpectPattern(a, seenByA->slot)) << "A sees B";
    EXPECT_TRUE(kal::test::Hears(soundA_, 660, 440)) << "A hears B and never itself";

    // A gives the microphone back (30021, 9014): its panels stop and its sender ends.
    ASSERT_EQ(a.Ask("ctlmic"), "申请发言");
    EXPECT_EQ(AskUntil(a, "avsend", [](const QString& s) { return s.startsWith("0|"); }).left(1),
              "0");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto slot = SlotOf(b.Ask("mics"), kA);
            return !slot || !slot->started;
        },
        kColdStartMs))
        << "B's panel of A's slot stops";
    const int before = MediaFrom(kA, kVideoChannel);
    QTest::qWait(1000);
    EXPECT_EQ(MediaFrom(kA, kVideoChannel), before) << "nothing leaves A's stopped sender";
    EXPECT_TRUE(QTest::qWaitFor([&] { return relay_->Stats().leaves > 0; }, kColdStartMs))
        << "B's panel left A's stream at the relay";
    EXPECT_TRUE(relay_->Violations().empty()) << relay_->Violations().front();
    EXPECT_TRUE(Violations().empty()) << Violations().front();
}

// --- the camera that the setup wizard stored ---

TEST_F(RoomMediaTwoPrograms, TakingAMicrophoneOpensTheCameraTheWizardStored) {
    ASSERT_TRUE(soundA_.daemon) << soundA_.error;
    ASSERT_TRUE(soundB_.daemon) << soundB_.error;
    Program& a = Start("a", kA, Devices(soundA_.daemon->Server()));
    Program& b = Start("b", kB, Devices(soundB_.daemon->Server()));
    const std::optional<int> stored =
        kal::test::RunWizardFor(std::filesystem::path(dir_.path().toStdString()) / "a", true);
    ASSERT_TRUE(stored);
    ASSERT_GE(*stored, 0);
    ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
    ASSERT_NO_FATAL_FAILURE(EnterRoom(b));
    ASSERT_NO_FATAL_FAILURE(TakeMic(a, kA));
    ASSERT_TRUE(WaitForMedia(kA)) << RelaySaw(kA) << "\n" << CaptureLogs("a");
    const auto seenByB = SlotOf(AskUntil(b, "mics",
                                         [](const QString& m) {
                                             const auto slot = SlotOf(m, kA);
                                             return slot && slot->started;
                                         }),
                                kA);
    ASSERT_TRUE(seenByB);
    ASSERT_NO_FATAL_FAILURE(ExpectPattern(b, seenByB->slot)) << "B sees A's pattern camera";
}

TEST_F(RoomMediaTwoPrograms, WithNoCameraStoredTakingAMicrophoneSendsSoundOnly) {
    ASSERT_TRUE(soundA_.daemon) << soundA_.error;
    ASSERT_TRUE(soundB_.daemon) << soundB_.error;
    Program& a = Start("a", kA, Devices(soundA_.daemon->Server()));
    Program& b = Start("b", kB, Devices(soundB_.daemon->Server()));
    ASSERT_EQ(
        kal::test::RunWizardFor(std::filesystem::path(dir_.path().toStdString()) / "a", false), -1);
    ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
    ASSERT_NO_FATAL_FAILURE(EnterRoom(b));
    ASSERT_NO_FATAL_FAILURE(TakeMic(a, kA));
    ASSERT_TRUE(QTest::qWaitFor([&] { return MediaFrom(kA, kAudioChannel) > 8; }, 60000))
        << RelaySaw(kA);
    EXPECT_TRUE(kal::test::Hears(soundB_, 440, 660)) << "B hears A";
    EXPECT_EQ(MediaFrom(kA, kVideoChannel), 0) << "no camera, no pictures";
}

}  // namespace
}  // namespace kal::room::test
