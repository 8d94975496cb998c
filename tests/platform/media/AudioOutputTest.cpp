/*
 * Plays generated WAV sounds through AudioOutput, and WAV files through SoundPlayer, and checks
 * the result by the null sink's counters instead of by ear. Sound builds a clip of known length,
 * the output or player takes it, and the test compares the bytes, milliseconds and sounds counted
 * with figures worked out from the format. Where waiting is checked, a Waits object must exist
 * before the output, since its recorder takes the place of sleeping and points back to it. One
 * test uses the machine's default device when there is one.
 */
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/AudioOutput.h"
#include "platform/media/SoundPlayer.h"

namespace kal {
namespace {

using namespace std::chrono_literals;

// What the null sink waited, in place of the waiting itself, and on which thread.
class Waits {
public:
    // The function returned points at this object, so the object must outlive the output that
    // holds it. Each call adds one entry to both lists under one lock, which keeps a wait and its
    // thread at the same index.
    AudioOutput::Wait Recorder() {
        return [this](std::chrono::milliseconds ms) {
            std::lock_guard g(lock_);
            waits_.push_back(ms);
            threads_.push_back(std::this_thread::get_id());
        };
    }
    std::vector<std::chrono::milliseconds> Taken() const {
        std::lock_guard g(lock_);
        return waits_;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard g(lock_);
        return threads_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::chrono::milliseconds> waits_;
    std::vector<std::thread::id> threads_;
};

WavFile Sound(qint64 ms, quint32 rate = 16000) {
    // 16-bit mono takes two bytes a sample: 300 ms at 16000 Hz is 16000 * 2 * 300 / 1000 = 9600
    // bytes. The division comes last, so that sounds shorter than a second don't round to nothing.
    const int bytes = static_cast<int>(rate * 2 * ms / 1000);
    return WavFile::Parse(WavFile::Build(1, rate, 16, QByteArray(bytes, '\x10'))).value();
}

TEST(AudioOutputTest, TheNullSinkCountsAndTakesTheSoundsTime) {
    Waits waits;
    AudioOutput out(AudioOutput::Mode::NullSink, waits.Recorder());
    EXPECT_TRUE(out.IsNullSink());
    EXPECT_EQ(out.Backend(), "null sink");
    EXPECT_TRUE(out.PlayBlocking(Sound(300)));
    EXPECT_EQ(waits.Taken(), (std::vector{300ms}));
    EXPECT_EQ(out.NullSinkBytes(), 9600);
    EXPECT_EQ(out.NullSinkPlayedMs(), 300);
    EXPECT_EQ(out.NullSinkSounds(), 1);

    EXPECT_TRUE(out.PlayBlocking(Sound(0)));  // nothing to play, nothing to wait for
    EXPECT_EQ(waits.Taken(), (std::vector{300ms}));
    EXPECT_EQ(out.NullSinkSounds(), 1);
    EXPECT_EQ(out.NullSinkBytes(), 9600);
}

TEST(AudioOutputTest, ATimeOutCutsTheSoundAndSaysSo) {
    Waits waits;
    AudioOutput out(AudioOutput::Mode::NullSink, waits.Recorder());
    EXPECT_FALSE(out.PlayBlocking(Sound(1000), 200));
    EXPECT_EQ(waits.Taken(), (std::vector{200ms}));
    EXPECT_EQ(out.NullSinkBytes(), 6400);  // 200 ms of 16 kHz 16-bit mono
    EXPECT_EQ(out.NullSinkPlayedMs(), 200);
    // A sound that was cut adds its bytes and time to the counters but is not counted as a sound.
    EXPECT_EQ(out.NullSinkSounds(), 0);
}

TEST(AudioOutputTest, TheNullSinkTakesAStreamsBuffersAtOnce) {
    AudioOutput out(AudioOutput::Mode::NullSink);
    int done = 0;
    out.OnBufferDone = [&] { ++done; };
    const std::vector<std::uint8_t> tenth(3200, 1);
    out.Write(tenth.data(), tenth.size());
    EXPECT_EQ(done, 0) << "not open";
    // 24-bit samples are refused, and the refusal leaves the output free for the Open that
    // follows.
    EXPECT_FALSE(out.Open({16000, 1, 24}));
    ASSERT_TRUE(out.Open({16000, 1, 16}));
    out.Write(tenth.data(), tenth.size());
    out.Write(tenth.data(), tenth.size());
    // The callback runs once for each Write, within the call, so the count can be read without
    // waiting.
    EXPECT_EQ(done, 2);
    EXPECT_EQ(out.NullSinkBytes(), 6400);
    EXPECT_FALSE(out.PlayBlocking(Sound(50))) << "the stream has the output";
    out.Close();
    EXPECT_TRUE(out.PlayBlocking(Sound(50)));
}

TEST(AudioOutputTest, AutoTakesTheDefaultDeviceOrTheNullSink) {
    AudioOutput out;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        EXPECT_TRUE(out.IsNullSink());
        EXPECT_EQ(out.Backend(), "null sink");
        EXPECT_TRUE(out.PlayBlocking(Sound(50)));
        EXPECT_EQ(out.NullSinkBytes(), 1600);
    } else {
        EXPECT_FALSE(out.IsNullSink());
        EXPECT_EQ(out.Backend(), "Qt Multimedia: " + device.description());
        EXPECT_TRUE(out.PlayBlocking(Sound(50)));
        EXPECT_EQ(out.NullSinkBytes(), 0);
    }
}

// The notice sounds play on a thread of their own, one after another.
TEST(AudioOutputTest, PlaysFromAWorkerThreadOneSoundAfterAnother) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Music folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString paths[] = {folder + "/folder.wav", folder + "/消息 提示.wav"};
    for (const QString& path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WavFile::Build(2, 8000, 8, QByteArray(8000 * 2 / 5, '\x80')));  // 200 ms
    }

    std::atomic<int> played = 0;
    std::atomic<qint64> bytes = 0;
    std::atomic<std::thread::id> workerId;
    Waits waits;
    QThread* worker = QThread::create([&] {
        workerId = std::this_thread::get_id();
        // The player is local to the worker, so its output's byte count has to be copied out
        // before the lambda returns.
        SoundPlayer player(AudioOutput::Mode::NullSink, waits.Recorder());
        for (const QString& path : paths) played += player.PlayFile(path) ? 1 : 0;
        bytes = player.Output()->NullSinkBytes();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    delete worker;
    EXPECT_EQ(played, 2);
    // Stereo 8-bit sound at 8000 Hz is 16000 bytes a second, so each 200 ms file holds 3200.
    EXPECT_EQ(bytes, 2 * 3200);
    EXPECT_EQ(waits.Taken(), (std::vector{200ms, 200ms})) << "each sound to its end, in turn";
    EXPECT_EQ(waits.Threads(), (std::vector{workerId.load(), workerId.load()}));
}

TEST(SoundPlayerTest, BadFilesAreReportedAndPlayNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile junk(dir.filePath("not a sound.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("ID3\x03 this is an mp3");
    // Closing writes out what QFile still buffers, so the player reads the whole content.
    junk.close();

    SoundPlayer player(AudioOutput::Mode::NullSink);
    EXPECT_FALSE(player.PlayFile(dir.filePath("missing.wav")));
    EXPECT_FALSE(player.LastError().isEmpty());
    EXPECT_FALSE(player.PlayFile(junk.fileName()));
    EXPECT_EQ(player.LastError(), "not a RIFF file");
    EXPECT_EQ(player.Output(), nullptr);  // nothing ever reached an output

    QFile good(dir.filePath("ok.wav"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(WavFile::Build(1, 8000, 16, QByteArray(160, '\0')));
    good.close();
    EXPECT_TRUE(player.PlayFile(good.fileName()));
    // A sound that plays clears the error left by the junk file.
    EXPECT_TRUE(player.LastError().isEmpty());
    ASSERT_NE(player.Output(), nullptr);
    EXPECT_EQ(player.Output()->NullSinkBytes(), 160);
}

}  // namespace
}  // namespace kal
