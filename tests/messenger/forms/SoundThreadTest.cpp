// The sound notices: one after another on their own thread, never cut short.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messenger/forms/SoundThread.h"

namespace kal {
namespace {

using namespace std::chrono_literals;

// A folder of small files that stand for sounds.
class SoundFiles {
public:
    SoundFiles() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kal-sounds-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) root_ = tmpl;
    }
    ~SoundFiles() { std::filesystem::remove_all(root_); }
    QString Make(const std::string& name, const std::string& bytes = "RIFF") {
        const auto path = root_ / std::filesystem::path(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return QString::fromStdString(path.string());
    }
    QString Missing(const std::string& name) const {
        return QString::fromStdString((root_ / std::filesystem::path(name)).string());
    }

private:
    std::filesystem::path root_;
};

// What happens on the sound thread, in order. Each sound plays until the test lets it end, so
// the test decides what overlaps what; the pauses between sounds are recorded, not waited.
class Stage {
public:
    explicit Stage(QString failing = {}) : fails_(std::move(failing)) {}

    TSoundThread::Player Player() {
        return [this](const QString& path) {
            Log("start " + Name(path));
            {
                std::unique_lock g(lock_);
                changed_.wait(g, [&] { return endsAllowed_ > 0; });
                --endsAllowed_;
            }
            Log("end " + Name(path));
            return path != fails_;
        };
    }
    TSoundThread::Played Played() {
        return [this](const QString& path, bool ok) {
            Log("played " + Name(path) + (ok ? " ok" : " failed"));
        };
    }
    // Records the pause; `untilStopped` holds the thread there until it is told to stop.
    TSoundThread::Gap Gap(bool untilStopped = false) {
        return [this, untilStopped](std::stop_token stop, std::chrono::milliseconds pause) {
            Log("pause " + std::to_string(pause.count()) + " ms");
            if (!untilStopped) return;
            std::mutex m;
            std::condition_variable_any stopped;
            std::unique_lock g(m);
            stopped.wait(g, stop, [] { return false; });
        };
    }

    void LetEnd(int sounds) {
        std::lock_guard g(lock_);
        endsAllowed_ += sounds;
        changed_.notify_all();
    }
    void Log(const std::string& event) {
        std::lock_guard g(lock_);
        events_.push_back(event);
        changed_.notify_all();
    }
    // Waits (generously: the machine may be loaded) until `count` events have happened.
    bool WaitForEvents(std::size_t count) {
        std::unique_lock g(lock_);
        return changed_.wait_for(g, 60s, [&] { return events_.size() >= count; });
    }
    std::vector<std::string> Events() {
        std::lock_guard g(lock_);
        return events_;
    }

private:
    static std::string Name(const QString& path) {
        return std::filesystem::path(path.toStdString()).filename().string();
    }

    QString fails_;
    std::mutex lock_;
    std::condition_variable changed_;
    int endsAllowed_ = 0;
    std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

TEST(SoundThread, SoundsAddedInQuickSuccessionPlayInOrderEachToItsEnd) {
    SoundFiles files;
    Stage stage;
    TSoundThread sounds(stage.Player(), {}, stage.Gap());
    sounds.Enqueue(files.Make("a.wav"));
    sounds.Enqueue(files.Make("b.wav"));
    sounds.Enqueue(files.Make("c.wav"));
    stage.LetEnd(3);
    ASSERT_TRUE(stage.WaitForEvents(9));
    EXPECT_EQ(stage.Events(), (Events{"start a.wav", "end a.wav", "pause 100 ms",  //
                                      "start b.wav", "end b.wav", "pause 100 ms",  //
                                      "start c.wav", "end c.wav", "pause 100 ms"}));
}

TEST(SoundThread, ASoundAddedWhileAnotherPlaysWaitsForItsEnd) {
    SoundFiles files;
    Stage stage;
    TSoundThread sounds(stage.Player(), {}, stage.Gap());
    sounds.Enqueue(files.Make("first.wav"));
    ASSERT_TRUE(stage.WaitForEvents(1));  // the first one plays now, and goes on playing
    sounds.Enqueue(files.Make("second.wav"));
    EXPECT_EQ(sounds.Pending(), 1u) << "the second waits while the first plays";
    EXPECT_EQ(stage.Events(), (Events{"start first.wav"}));
    stage.LetEnd(2);
    ASSERT_TRUE(stage.WaitForEvents(6));
    EXPECT_EQ(stage.Events(), (Events{"start first.wav", "end first.wav", "pause 100 ms",
                                      "start second.wav", "end second.wav", "pause 100 ms"}));
    EXPECT_EQ(sounds.Pending(), 0u);
}

TEST(SoundThread, AMissingFileQueuesNothingAndAnUnplayableOneIsSkipped) {
    SoundFiles files;
    const QString broken = files.Make("broken.wav", "not a wave");
    Stage stage(broken);
    TSoundThread sounds(stage.Player(), stage.Played(), stage.Gap());
    sounds.Enqueue(files.Missing("gone.wav"));
    sounds.Enqueue(files.Missing(""));  // the folder itself is no sound
    sounds.Enqueue(QString());
    EXPECT_EQ(sounds.Pending(), 0u);

    // Had anything above been queued, it would play before these two.
    sounds.Enqueue(broken);
    sounds.Enqueue(files.Make("after.wav"));
    stage.LetEnd(2);
    ASSERT_TRUE(stage.WaitForEvents(8));
    EXPECT_EQ(stage.Events(), (Events{"start broken.wav", "end broken.wav",
                                      "played broken.wav failed", "pause 100 ms", "start after.wav",
                                      "end after.wav", "played after.wav ok", "pause 100 ms"}));
}

TEST(SoundThread, EndingLetsThePlayingSoundFinishAndDropsTheRest) {
    SoundFiles files;
    Stage stage;
    auto sounds = std::make_unique<TSoundThread>(stage.Player(), TSoundThread::Played{},
                                                 stage.Gap(/*untilStopped=*/true));
    sounds->Enqueue(files.Make("one.wav"));
    sounds->Enqueue(files.Make("two.wav"));
    ASSERT_TRUE(stage.WaitForEvents(1));  // "one" plays
    std::thread ending([&] {
        sounds.reset();
        stage.Log("ended");
    });
    // Enough for both: a thread that went on after being told to stop would play "two".
    stage.LetEnd(2);
    ending.join();
    EXPECT_EQ(stage.Events(), (Events{"start one.wav", "end one.wav", "pause 100 ms", "ended"}));
}

// The installed sounds through the program's player into the null sink (no audio device is
// needed), from paths with blanks and Chinese names.
TEST(SoundThread, InstalledSoundsPlayFromPathsWithBlanks) {
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    SoundFiles files;
    std::vector<QString> paths;
    for (const char* name : {"消息.wav", "按键.wav", "folder.wav"}) {
        std::ifstream in(std::filesystem::path(bin) / "Music" / std::filesystem::path(name),
                         std::ios::binary);
        ASSERT_TRUE(in) << name;
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        paths.push_back(files.Make(std::string("my sounds/new ") + name, bytes));
    }
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<QString, bool>> played;
    TSoundThread sounds(AudioOutput::Mode::NullSink, [&](const QString& path, bool ok) {
        std::lock_guard g(lock);
        played.emplace_back(path, ok);
        cv.notify_all();
    });
    for (const QString& p : paths) sounds.Enqueue(p);
    std::unique_lock g(lock);
    ASSERT_TRUE(cv.wait_for(g, 60s, [&] { return played.size() == paths.size(); }));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(played[i].first, paths[i]);
        EXPECT_TRUE(played[i].second) << paths[i].toStdString();
    }
}

}  // namespace
}  // namespace kal
