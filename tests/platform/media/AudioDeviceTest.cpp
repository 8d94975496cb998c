// The Qt back ends on real devices: the test binary's private sound server (MediaTestMain.cpp)
// has a 440 Hz sine microphone, null-sink speakers and their monitor as the "played" source.
#include <gtest/gtest.h>

#include <QMediaDevices>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/codec/PacedAudioSource.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MediaDevices.h"
#include "platform/media/SoundPlayer.h"
#include "support/PulseDaemon.h"
#include "support/ToneAnalysis.h"
#include "support/ToneFile.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::PulseDaemon;
using test::WaitFor;
using namespace std::chrono_literals;

const AudioFormat kVoice{16000, 1, 16};

std::optional<QAudioDevice> InputNamed(const char* id) {
    for (const QAudioDevice& d : MediaDevices::AudioInputs())
        if (d.id() == id) return d;
    return std::nullopt;
}

// Everything an input delivered, and whether it came in whole chunks off the caller's thread.
class Recording {
public:
    AudioSource::OnPcm Sink() {
        return [this](const std::uint8_t* pcm, std::size_t bytes) {
            std::lock_guard guard(lock_);
            pcm_.insert(pcm_.end(), pcm, pcm + bytes);
            ++chunks_;
            if (bytes != 3200) oddChunk_ = true;
            if (std::this_thread::get_id() == caller_) onCaller_ = true;
        };
    }
    std::size_t Bytes() const {
        std::lock_guard guard(lock_);
        return pcm_.size();
    }
    std::vector<double> Samples() const {
        std::lock_guard guard(lock_);
        return test::Samples16(pcm_);
    }
    // The samples from the first sound on: a monitor records silence until the player starts.
    std::vector<double> Sounding() const {
        auto all = Samples();
        std::size_t first = 0;
        while (first < all.size() && std::abs(all[first]) < 1000) ++first;
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }
    bool OddChunk() const { return oddChunk_; }
    bool OnCaller() const { return onCaller_; }

private:
    mutable std::mutex lock_;
    std::vector<std::uint8_t> pcm_;
    int chunks_ = 0;
    std::atomic<bool> oddChunk_ = false;
    std::atomic<bool> onCaller_ = false;
    const std::thread::id caller_ = std::this_thread::get_id();
};

TEST(MediaDevicesTest, TheSoundServersDevicesAreListedAndTheDefaultsAreItsOwn) {
    std::vector<QByteArray> inputs, outputs;
    for (const auto& d : MediaDevices::AudioInputs()) inputs.push_back(d.id());
    for (const auto& d : MediaDevices::AudioOutputs()) outputs.push_back(d.id());
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), PulseDaemon::kMicrophone), inputs.end());
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), PulseDaemon::kPlayed), inputs.end());
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), PulseDaemon::kSpeakers), outputs.end());
    EXPECT_EQ(QMediaDevices::defaultAudioInput().id(), PulseDaemon::kMicrophone);
    EXPECT_EQ(QMediaDevices::defaultAudioOutput().id(), PulseDaemon::kSpeakers);
}

TEST(MediaDevicesTest, ThePatternCameraFollowsTheRealOnesOnlyWhenAskedFor) {
    const QList<QCameraDevice> real = QMediaDevices::videoInputs();
    qunsetenv(MediaDevices::kTestCameraVariable);
    auto cameras = MediaDevices::Cameras();
    ASSERT_EQ(cameras.size(), real.size());
    for (qsizetype i = 0; i < real.size(); ++i) {
        EXPECT_EQ(cameras[i].Device, real[i]) << "in Qt's order";
        EXPECT_EQ(cameras[i].Name, real[i].description());
    }
    qputenv(MediaDevices::kTestCameraVariable, "yes");
    EXPECT_EQ(MediaDevices::Cameras().size(), real.size()) << "only the word pattern";
    qputenv(MediaDevices::kTestCameraVariable, "pattern");
    cameras = MediaDevices::Cameras();
    ASSERT_EQ(cameras.size(), real.size() + 1);
    EXPECT_EQ(cameras.back().Name, "Test pattern camera");
    EXPECT_FALSE(cameras.back().Device.has_value());
    qunsetenv(MediaDevices::kTestCameraVariable);
}

TEST(AudioInputTest, TheMicrophoneIsHeardInHundredMillisecondChunksOnItsOwnThread) {
    AudioInput microphone;
    Recording heard;
    ASSERT_TRUE(microphone.Start(kVoice, heard.Sink()));
    EXPECT_FALSE(microphone.Start(kVoice, heard.Sink())) << "already running";
    ASSERT_TRUE(WaitFor([&] { return heard.Bytes() >= 16000 * 2; }));  // a second
    microphone.Stop();
    const std::size_t atStop = heard.Bytes();
    EXPECT_FALSE(heard.OddChunk());
    EXPECT_FALSE(heard.OnCaller());
    EXPECT_TRUE(test::Dominant(heard.Samples(), 16000, 440));
    EXPECT_EQ(heard.Bytes(), atStop) << "Stop joined the thread: nothing comes after it";
    EXPECT_TRUE(microphone.Device().isEmpty());
}

TEST(AudioInputTest, FormatsThatAreNotPlainPcmAreRefused) {
    AudioInput microphone;
    Recording heard;
    EXPECT_FALSE(microphone.Start({16000, 1, 24}, heard.Sink()));
    EXPECT_FALSE(microphone.Start({16000, 0, 16}, heard.Sink()));
    EXPECT_FALSE(microphone.Start(kVoice, nullptr));
}

// Microphone in, speakers out, recorded on the speakers' monitor: what reaches the speakers
// is the microphone's 440 Hz, and each buffer is reported done.
TEST(AudioOutputTest, TheMicrophoneStreamedToTheSpeakersIsHeardOnTheirMonitor) {
    const auto played = InputNamed(PulseDaemon::kPlayed);
    ASSERT_TRUE(played.has_value());
    AudioInput monitor(*played);
    Recording onMonitor;
    ASSERT_TRUE(monitor.Start(kVoice, onMonitor.Sink()));

    AudioOutput speakers;
    ASSERT_FALSE(speakers.IsNullSink());
    std::atomic<int> done = 0;
    std::atomic<bool> doneOnCaller = false;
    const auto caller = std::this_thread::get_id();
    speakers.OnBufferDone = [&] {
        if (std::this_thread::get_id() == caller) doneOnCaller = true;
        ++done;
    };
    ASSERT_TRUE(speakers.Open(kVoice));
    EXPECT_FALSE(speakers.Open(kVoice)) << "already open";
    AudioInput microphone;
    std::atomic<int> written = 0;
    ASSERT_TRUE(microphone.Start(kVoice, [&](const std::uint8_t* pcm, std::size_t bytes) {
        speakers.Write(pcm, bytes);
        ++written;
    }));
    ASSERT_TRUE(WaitFor([&] { return onMonitor.Sounding().size() >= 16000; }));
    microphone.Stop();
    // A second's buffers have played: at least that many were reported as the device took them.
    ASSERT_TRUE(WaitFor([&] { return done >= 10; }));
    EXPECT_LE(done, written);
    speakers.Close();
    monitor.Stop();
    EXPECT_TRUE(test::Dominant(onMonitor.Sounding(), 16000, 440));
    EXPECT_FALSE(doneOnCaller);
}

TEST(SoundPlayerTest, ANoticeSoundPlaysToItsEndOnTheSpeakers) {
    const auto played = InputNamed(PulseDaemon::kPlayed);
    ASSERT_TRUE(played.has_value());
    AudioInput monitor(*played);
    Recording onMonitor;
    ASSERT_TRUE(monitor.Start(kVoice, onMonitor.Sink()));

    // 600 ms of 660 Hz at 22050 Hz stereo: the sound's own format, not the monitor's.
    QByteArray data;
    for (int i = 0; i < 22050 * 6 / 10; ++i) {
        const auto s =
            static_cast<qint16>(12000 * std::sin(2 * std::numbers::pi * 660 * i / 22050.0));
        for (int channel = 0; channel < 2; ++channel) {
            data.append(static_cast<char>(s & 0xFF));
            data.append(static_cast<char>((s >> 8) & 0xFF));
        }
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("notice.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WavFile::Build(2, 22050, 16, data));
    file.close();

    SoundPlayer player;
    ASSERT_TRUE(player.PlayFile(file.fileName())) << player.LastError().toStdString();
    ASSERT_NE(player.Output(), nullptr);
    EXPECT_FALSE(player.Output()->IsNullSink());
    ASSERT_TRUE(WaitFor([&] { return onMonitor.Sounding().size() >= 16000 / 2; }));
    monitor.Stop();
    EXPECT_TRUE(test::Dominant(onMonitor.Sounding(), 16000, 660, {440, 330, 880, 1320}));
}

// Notices in compressed formats play too, on a thread of their own as the notice sound thread
// plays them: each file's tone is what the speakers' monitor hears.
TEST(SoundPlayerTest, Mp3AndOggNoticesPlayOnTheSpeakersFromTheSoundThread) {
    constexpr int kToneMs = 800;
    constexpr std::size_t kToneSamples = 16000 * kToneMs / 1000;
    const auto played = InputNamed(PulseDaemon::kPlayed);
    ASSERT_TRUE(played.has_value());
    struct Case {
        const char* file;
        const char* container;
        const char* encoder;
        int hz;
    };
    const Case cases[] = {{"notice.mp3", "mp3", "libmp3lame", 660},
                          {"notice.ogg", "ogg", "libvorbis", 550}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(test::WriteToneFile(path.toStdString(), c.container, c.encoder, c.hz, kToneMs));

        AudioInput monitor(*played);
        Recording onMonitor;
        ASSERT_TRUE(monitor.Start(kVoice, onMonitor.Sink()));
        bool ok = false;
        QString error;
        std::thread soundThread([&] {
            SoundPlayer player;
            ok = player.PlayFile(path);
            error = player.LastError();
        });
        soundThread.join();
        EXPECT_TRUE(ok) << error.toStdString();
        // The player returns once the speakers have played the last sample, and the monitor
        // hears the tone; on a busy machine a little later. The player keeps time: what its
        // threads hand over too late for the speakers (a starved machine) is dropped, not played
        // late, so a good part of the tone is asked for rather than all of it. More than nine in
        // ten of a sine's samples stand above the threshold.
        const auto loud = [&] {
            const std::vector<double> all = onMonitor.Samples();
            return static_cast<std::size_t>(std::count_if(
                all.begin(), all.end(), [](double v) { return std::abs(v) >= 1000; }));
        };
        ASSERT_TRUE(WaitFor([&] { return loud() >= kToneSamples / 4; }))
            << "heard " << loud() << " samples of the tone in " << onMonitor.Samples().size();
        monitor.Stop();
        EXPECT_TRUE(test::Dominant(onMonitor.Sounding(), 16000, c.hz, {440, 330, 880, 1320}));
    }
}

TEST(SoundPlayerTest, AFileThatIsNoSoundIsReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile junk(dir.filePath("junk.mp3"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    SoundPlayer player;
    EXPECT_FALSE(player.PlayFile(junk.fileName()));
    EXPECT_FALSE(player.LastError().isEmpty());
    EXPECT_FALSE(player.PlayFile(dir.filePath("missing.ogg")));
}

}  // namespace
}  // namespace kal
