// The sound notices: one after another on their own thread, never cut short.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messenger/forms/SoundThread.h"

namespace kal {
namespace {

using Clock = std::chrono::steady_clock;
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

// Records each sound as it starts and ends; every sound takes `length`.
struct Recorder {
    struct Play {
        QString path;
        Clock::time_point start, end;
    };
    explicit Recorder(std::chrono::milliseconds len, QString failing = {})
        : length(len), fails(std::move(failing)) {}

    TSoundThread::Player Player() {
        return [this](const QString& path) {
            const auto start = Clock::now();
            std::this_thread::sleep_for(length);
            std::lock_guard g(lock);
            plays.push_back({path, start, Clock::now()});
            done.notify_all();
            return path != fails;
        };
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock g(lock);
        return done.wait_for(g, timeout, [&] { return plays.size() >= count; });
    }
    std::vector<QString> Paths() {
        std::lock_guard g(lock);
        std::vector<QString> out;
        for (const auto& p : plays) out.push_back(p.path);
        return out;
    }

    std::chrono::milliseconds length;
    QString fails;
    std::mutex lock;
    std::condition_variable done;
    std::vector<Play> plays;
};

TEST(SoundThread, SoundsAddedInQuickSuccessionPlayInOrderEachToItsEnd) {
    SoundFiles files;
    Recorder rec(60ms);
    TSoundThread sounds(rec.Player());
    const QString a = files.Make("a.wav"), b = files.Make("b.wav"), c = files.Make("c.wav");
    sounds.Enqueue(a);
    sounds.Enqueue(b);
    sounds.Enqueue(c);
    ASSERT_TRUE(rec.WaitFor(3));
    EXPECT_EQ(rec.Paths(), (std::vector<QString>{a, b, c}));
    for (std::size_t i = 1; i < rec.plays.size(); ++i) {
        EXPECT_GE(rec.plays[i].start - rec.plays[i - 1].end, 100ms) << "gap before sound " << i;
    }
}

TEST(SoundThread, ASoundAddedWhileAnotherPlaysWaitsForItsEnd) {
    SoundFiles files;
    Recorder rec(300ms);
    TSoundThread sounds(rec.Player());
    const QString first = files.Make("first.wav"), second = files.Make("second.wav");
    sounds.Enqueue(first);
    std::this_thread::sleep_for(100ms);  // the first one plays now
    sounds.Enqueue(second);
    EXPECT_EQ(sounds.Pending(), 1u);
    ASSERT_TRUE(rec.WaitFor(2));
    EXPECT_GE(rec.plays[0].end - rec.plays[0].start, 300ms) << "not cut short";
    EXPECT_GE(rec.plays[1].start, rec.plays[0].end + 100ms);
}

TEST(SoundThread, AMissingFileQueuesNothingAndAnUnplayableOneIsSkipped) {
    SoundFiles files;
    const QString broken = files.Make("broken.wav", "not a wave");
    Recorder rec(10ms, broken);
    TSoundThread sounds(rec.Player());
    sounds.Enqueue(files.Missing("gone.wav"));
    sounds.Enqueue(files.Missing(""));  // the folder itself is no sound
    sounds.Enqueue(QString());
    EXPECT_EQ(sounds.Pending(), 0u);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(rec.Paths().empty());

    const QString after = files.Make("after.wav");
    sounds.Enqueue(broken);
    sounds.Enqueue(after);
    ASSERT_TRUE(rec.WaitFor(2));
    EXPECT_EQ(rec.Paths(), (std::vector<QString>{broken, after}));
}

TEST(SoundThread, EndingLetsThePlayingSoundFinishAndDropsTheRest) {
    SoundFiles files;
    Recorder rec(200ms);
    {
        TSoundThread sounds(rec.Player());
        sounds.Enqueue(files.Make("one.wav"));
        sounds.Enqueue(files.Make("two.wav"));
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(rec.plays.size(), 1u);
    EXPECT_GE(rec.plays[0].end - rec.plays[0].start, 200ms);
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
    ASSERT_TRUE(cv.wait_for(g, 10s, [&] { return played.size() == paths.size(); }));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(played[i].first, paths[i]);
        EXPECT_TRUE(played[i].second) << paths[i].toStdString();
    }
}

}  // namespace
}  // namespace kal
