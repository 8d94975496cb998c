// The mixer device against the private sound server of the media tests (MediaTestMain.cpp):
// "speakers" is its default sink, "microphone" (a 440 Hz sine) its default source, and
// "played" records what the speakers play. What the mixer did is checked through pactl, the
// server's own tool, as a user would look.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avengine/AudioSet.h"
#include "avengine/kalMixer.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/PulseMixer.h"
#include "support/ChildProcess.h"
#include "support/FakeMixer.h"
#include "support/PulseDaemon.h"
#include "support/ToneAnalysis.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::PulseDaemon;

// Returns what the command printed, zero bytes included, since each piece is appended by its
// length; recorded sound passes through here too. A command that can't be started gives an empty
// string, and the exit status is not reported.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// `pactl list <what>` (sinks, sources, sink-inputs, source-outputs) as the server reports it.
QJsonArray Pactl(const std::string& what) {
    // If pactl prints no valid JSON the result is an empty array, so callers see no entries rather
    // than an error.
    const std::string json = Shell("pactl --format=json list " + what + " 2>/dev/null");
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
}

// The largest channel volume of an entry, on the server's scale.
int VolumeOf(const QJsonObject& entry) {
    // Stays -1 for an entry without channels, which can't be mistaken for a volume of 0.
    int largest = -1;
    const QJsonObject channels = entry["volume"].toObject();
    for (const QString& channel : channels.keys())
        largest = std::max(largest, channels[channel].toObject()["value"].toInt(-1));
    return largest;
}

// Looks the device up in the server's own list, independently of the mixer under test. nullopt
// means no device of that name, and it compares unequal to any expected volume.
std::optional<int> DeviceVolume(const std::string& kind, const char* name) {
    for (const QJsonValue v : Pactl(kind))
        if (v.toObject()["name"].toString() == name) return VolumeOf(v.toObject());
    return std::nullopt;
}

// The server reports the process id as text, so it is compared as text. A stream without the
// property counts as another program's.
bool Ours(const QJsonObject& stream) {
    return stream["properties"].toObject()["application.process.id"].toString() ==
           QString::number(::getpid());
}

// The volumes of the playback streams of this process (ours) or of others.
std::vector<int> PlaybackVolumes(bool ours) {
    std::vector<int> volumes;
    for (const QJsonValue v : Pactl("sink-inputs"))
        if (Ours(v.toObject()) == ours) volumes.push_back(VolumeOf(v.toObject()));
    return volumes;
}

int OwnStreams(const std::string& kind) {
    int n = 0;
    for (const QJsonValue v : Pactl(kind)) n += Ours(v.toObject());
    return n;
}

// One second of what the speakers play, as 16 kHz mono.
std::vector<double> SpeakersPlaying() {
    // 16000 samples of two bytes each. Once head has them it exits, and parec is stopped by its
    // next write to the closed pipe; timeout ends the recording if the sound never comes.
    constexpr int kBytes = 32000;
    const std::string pcm =
        Shell(std::string("timeout 30 parec --raw --format=s16le --rate=16000 --channels=1 "
                          "--device=") +
              PulseDaemon::kPlayed + " | head -c " + std::to_string(kBytes));
    return test::Samples16(std::vector<std::uint8_t>(pcm.begin(), pcm.end()));
}

TEST(PulseMixer, LinesZeroAndOneSetAndReadBackAsTheServerShowsThem) {
    PulseMixer mixer;
    ASSERT_TRUE(mixer.Connected());
    struct Line {
        int line;
        const char* kind;
        const char* device;
    };
    for (const Line& l :
         {Line{0, "sinks", PulseDaemon::kSpeakers}, Line{1, "sources", PulseDaemon::kMicrophone}}) {
        // The ends of the 16-bit scale and values between them must come back exactly, with no
        // rounding through percent.
        for (const std::uint16_t value : {0, 1, 12345, 32768, 65535}) {
            SCOPED_TRACE(std::to_string(l.line) + " " + std::to_string(value));
            EXPECT_TRUE(mixer.SetVolume(l.line, value));
            EXPECT_EQ(mixer.GetVolume(l.line), value);
            EXPECT_EQ(DeviceVolume(l.kind, l.device), value);
        }
    }
    // Set by the server's tool: read as it is, 100 % and above as the top of the line's scale.
    Shell(std::string("pactl set-sink-volume ") + PulseDaemon::kSpeakers + " 40000");
    EXPECT_EQ(mixer.GetVolume(0), 40000);
    Shell(std::string("pactl set-source-volume ") + PulseDaemon::kMicrophone + " 98304");
    // 98304 is 150 % of the server's 65536. The line's scale ends at 65535, so the reading is
    // capped there.
    EXPECT_EQ(mixer.GetVolume(1), 65535);
}

TEST(PulseMixer, LineThreeIsMissingReadsZeroAndChangesNothing) {
    PulseMixer mixer;
    ASSERT_TRUE(mixer.Connected());
    // SetMixerVolume and GetMixerVolume work on the installed device, so from here they reach this
    // mixer.
    const test::ScopedMixerDevice installed(mixer);
    SetMixerVolume(0, 30000);
    SetMixerVolume(1, 20000);
    EXPECT_FALSE(mixer.SetVolume(3, 1000));
    EXPECT_EQ(mixer.GetVolume(3), std::nullopt);
    SetMixerVolume(3, 1000);
    // The free function turns the mixer's nullopt into 0, so through it a missing line looks like
    // one at zero volume.
    EXPECT_EQ(GetMixerVolume(3), 0);
    EXPECT_EQ(DeviceVolume("sinks", PulseDaemon::kSpeakers), 30000);
    EXPECT_EQ(DeviceVolume("sources", PulseDaemon::kMicrophone), 20000);
    EXPECT_EQ(GetMixerVolume(0), 30000);
    EXPECT_EQ(GetMixerVolume(1), 20000);
}

TEST(PulseMixer, LineTwoReachesThisProgramsPlaybackStreamsOnlyThoseLaterToo) {
    // Another program playing, and one stream of our own as the engine's playout opens it.
    test::ChildProcess other({"/usr/bin/pacat", "--playback", "--raw"});
    AudioOutput first;
    ASSERT_FALSE(first.IsNullSink()) << "the private server has speakers";
    ASSERT_TRUE(first.Open(AudioFormat{}));
    // A stream may appear on the server some time after it is opened. Waiting for one of each kind
    // gives the volume checks below a known starting point.
    ASSERT_TRUE(test::WaitFor(
        [] { return PlaybackVolumes(true).size() == 1 && PlaybackVolumes(false).size() == 1; }));

    PulseMixer mixer;
    // The stream was there before the mixer was made, so the line has to find streams already
    // playing as well as later ones.
    EXPECT_TRUE(mixer.SetVolume(2, 20000));
    EXPECT_EQ(PlaybackVolumes(true), std::vector<int>{20000});
    // 65536 is 100 % on the server's scale, so the other stream was left untouched.
    EXPECT_EQ(PlaybackVolumes(false), std::vector<int>{65536}) << "another program's stream";
    EXPECT_EQ(mixer.GetVolume(2), 20000);

    AudioOutput second;
    ASSERT_TRUE(second.Open(AudioFormat{}));
    EXPECT_TRUE(test::WaitFor([] {
        return PlaybackVolumes(true) == std::vector<int>{20000, 20000};
    })) << "a stream opened later gets the line's volume";
    second.Close();
    first.Close();
    // With no stream of this process left to read from, the value checked next has to be one the
    // mixer kept.
    EXPECT_TRUE(test::WaitFor([] { return PlaybackVolumes(true).empty(); }));
    EXPECT_EQ(mixer.GetVolume(2), 20000) << "kept for the next stream";
}

TEST(PulseMixer, TheMicrophoneMonitorPlaysTheMicrophoneOnTheSpeakersUntilSwitchedOff) {
    PulseMixer mixer;
    // Taken before the monitor starts, to show that a tone heard later comes from it and not from
    // something already playing.
    EXPECT_FALSE(test::Dominant(SpeakersPlaying(), 16000, 440)) << "nothing plays yet";

    mixer.SetMicMonitor(true);
    ASSERT_TRUE(mixer.MicMonitorRunning());
    // The monitor is one recording stream and one playback stream, both belonging to this process.
    EXPECT_EQ(OwnStreams("source-outputs"), 1);
    EXPECT_EQ(OwnStreams("sink-inputs"), 1);
    // Each attempt records a full second, hence the long limit; early recordings may still be
    // silent.
    EXPECT_TRUE(test::WaitFor([] { return test::Dominant(SpeakersPlaying(), 16000, 440); },
                              std::chrono::seconds(30)))
        << "the speakers carry the microphone's tone";

    mixer.SetMicMonitor(false);
    EXPECT_FALSE(mixer.MicMonitorRunning());
    // The monitor reports itself stopped at once, while the server may take a moment to drop both
    // streams.
    EXPECT_TRUE(test::WaitFor(
        [] { return OwnStreams("source-outputs") == 0 && OwnStreams("sink-inputs") == 0; }));
}

TEST(PulseMixer, ASourceWithoutPortsLeavesTheRecordSourceAlone) {
    // The sine microphone has no ports, like many USB microphones: no list matches.
    PulseMixer mixer;
    EXPECT_TRUE(mixer.SourcePorts().empty());
    EXPECT_FALSE(mixer.SetActiveSourcePort("analog-input-mic"));
    const test::ScopedMixerDevice installed(mixer);
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    TfrmAudio form(std::string(bin) + "/audioconfig.ini");  // as installed
    ASSERT_FALSE(form.MicNames().empty());
    for (int index : {0, 1, 2}) form.SetRecordSource(index);
    EXPECT_FALSE(mixer.MicMonitorRunning()) << "karaoke found no port to record from";
    EXPECT_EQ(OwnStreams("source-outputs"), 0);
}

TEST(PulseMixer, WithoutAServerEveryLineIsMissingAndNothingHappens) {
    const char* before = std::getenv("PULSE_SERVER");
    // A copy is needed, since the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kal-no-server", 1);
    {
        // The inner block makes the mixer go away before the server's address is put back, and the
        // scoped installation ends before the mixer it was given.
        PulseMixer mixer;
        EXPECT_FALSE(mixer.Connected());
        EXPECT_FALSE(mixer.SetVolume(0, 100));
        EXPECT_EQ(mixer.GetVolume(0), std::nullopt);
        EXPECT_EQ(mixer.GetVolume(2), std::nullopt);
        EXPECT_TRUE(mixer.SourcePorts().empty());
        mixer.SetMicMonitor(true);
        EXPECT_FALSE(mixer.MicMonitorRunning());
        const test::ScopedMixerDevice installed(mixer);
        EXPECT_EQ(GetMixerVolume(1), 0);
    }
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
}  // namespace kal

// --- chosen devices ---

namespace kal {
namespace {

TEST(PulseMixerChosenDevices, AnySinkOrSourceIsSetAndReadByItsName) {
    PulseMixer mixer;
    ASSERT_TRUE(mixer.Connected());
    struct Device {
        TMixerDeviceKind kind;
        const char* pactlKind;
        const char* name;
    };
    // "played" is not the default source: the chosen device is addressed, not the default.
    for (const Device& d :
         {Device{TMixerDeviceKind::Sink, "sinks", PulseDaemon::kSpeakers},
          Device{TMixerDeviceKind::Source, "sources", PulseDaemon::kPlayed},
          Device{TMixerDeviceKind::Source, "sources", PulseDaemon::kMicrophone}}) {
        for (const std::uint16_t value : {0, 4321, 65535}) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(value));
            EXPECT_TRUE(mixer.SetDeviceVolume(d.kind, d.name, value));
            EXPECT_EQ(mixer.GetDeviceVolume(d.kind, d.name), value);
            EXPECT_EQ(DeviceVolume(d.pactlKind, d.name), value);
        }
    }
    // After the loop this is 65535. Had the next call gone to the default source instead of the
    // named one, the microphone would read 777.
    const auto before = DeviceVolume("sources", PulseDaemon::kMicrophone);
    EXPECT_TRUE(mixer.SetDeviceVolume(TMixerDeviceKind::Source, PulseDaemon::kPlayed, 777));
    EXPECT_EQ(DeviceVolume("sources", PulseDaemon::kMicrophone), before);
    // Names the server does not know, and a source named as a sink.
    EXPECT_FALSE(mixer.SetDeviceVolume(TMixerDeviceKind::Sink, "nowhere", 1));
    EXPECT_EQ(mixer.GetDeviceVolume(TMixerDeviceKind::Source, "nowhere"), std::nullopt);
    // The microphone exists, but as a source: the kind is part of the lookup, so its name alone is
    // not enough.
    EXPECT_EQ(mixer.GetDeviceVolume(TMixerDeviceKind::Sink, PulseDaemon::kMicrophone),
              std::nullopt);
    EXPECT_EQ(mixer.GetDeviceVolume(TMixerDeviceKind::Sink, ""), std::nullopt);
}

TEST(PulseMixerChosenDevices, ChangesMadeElsewhereAreReportedUntilNobodyListens) {
    PulseMixer mixer;
    // The listener may be called from a thread other than the test's, so the list is used under
    // this lock.
    std::mutex lock;
    std::vector<TMixerDeviceKind> heard;
    mixer.SetOnDeviceChange([&](TMixerDeviceKind kind) {
        std::lock_guard guard(lock);
        heard.push_back(kind);
    });
    const auto heardOf = [&](TMixerDeviceKind kind) {
        // Looks for the kind anywhere in the list, because one change may bring several notices
        // and other kinds may come in between.
        std::lock_guard guard(lock);
        return std::find(heard.begin(), heard.end(), kind) != heard.end();
    };
    Shell(std::string("pactl set-sink-volume ") + PulseDaemon::kSpeakers + " 20000");
    EXPECT_TRUE(test::WaitFor([&] { return heardOf(TMixerDeviceKind::Sink); }));
    Shell(std::string("pactl set-source-volume ") + PulseDaemon::kPlayed + " 20000");
    EXPECT_TRUE(test::WaitFor([&] { return heardOf(TMixerDeviceKind::Source); }));

    // lock and heard are destroyed before mixer, which was declared first, so the listener has to
    // be removed while they still exist.
    mixer.SetOnDeviceChange(nullptr);
    {
        std::lock_guard guard(lock);
        // Cleared after the listener is gone, so anything found at the end arrived after its
        // removal.
        heard.clear();
    }
    Shell(std::string("pactl set-sink-volume ") + PulseDaemon::kSpeakers + " 21000");
    // The mixer's own request after the change is answered after the change's notice.
    EXPECT_EQ(mixer.GetDeviceVolume(TMixerDeviceKind::Sink, PulseDaemon::kSpeakers), 21000);
    std::lock_guard guard(lock);
    EXPECT_TRUE(heard.empty());
}

TEST(PulseMixerChosenDevices, ASourceWithoutPortsHasNoneToSwitch) {
    PulseMixer mixer;
    ASSERT_TRUE(mixer.Connected());
    EXPECT_TRUE(mixer.PortsOfSource(PulseDaemon::kMicrophone).empty());
    EXPECT_FALSE(mixer.SetSourcePortEnabled(PulseDaemon::kMicrophone, "analog-input-mic", true));
    // An unknown source gives an empty list too, so an empty list alone doesn't tell whether the
    // source exists.
    EXPECT_TRUE(mixer.PortsOfSource("nowhere").empty());
}

}  // namespace
}  // namespace kal
