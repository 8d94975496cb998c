/*
 * Checks the queue that plays gift flashes one at a time. Most tests give it a recording player,
 * which notes the files it is told to play and keeps their end callbacks, so a play lasts until
 * the test calls its callback. Gifts are added first and numbered from 0; Play takes such a
 * number, starts it if nothing runs and otherwise leaves it pending. The last test uses the
 * still-picture player and looks for its real window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "chatroom/room/Gift.h"
#include "chatroom/room/chat/ShowFlash.h"

namespace kal::room {
namespace {

// Records what the queue hands out; the test ends a play when it chooses.
class RecordingPlayer : public TFlashPlayer {
public:
    // Lives outside the player because the queue owns the player; the test can still read it, and
    // call an end, after both are gone.
    struct Log {
        QStringList played;
        std::vector<std::function<void()>> ends;
    };
    explicit RecordingPlayer(Log& log) : log_(log) {}
    // Does not call the end itself, so the queue stays busy. Entry n of played and entry n of ends
    // belong to the same play.
    void Play(const QString& file, std::function<void()> ended) override {
        log_.played.append(file);
        log_.ends.push_back(std::move(ended));
    }

private:
    Log& log_;
};

// Picture is a bare file name; the queue puts its folder and Gift30/ in front, so "b.swf" under
// "/p/" becomes "/p/Gift30/b.swf".
TGiftRecord FlashGift(std::string picture) {
    TGiftRecord gift;
    gift.GiftID = 901;
    gift.Category = "Flash";
    gift.Picture = std::move(picture);
    return gift;
}

TEST(ShowFlash, TwoGiftsOfOneKindGetNumbersOfTheirOwn) {
    RecordingPlayer::Log log;
    TShowFlash queue("/p/Picture/", std::make_unique<RecordingPlayer>(log));
    const TGiftRecord gift = FlashGift("fireworks.swf");
    EXPECT_EQ(queue.Add(&gift), 0);
    EXPECT_EQ(queue.Add(&gift), 1);
    // A null gift gets no number and adds no file: the list below still has two entries.
    EXPECT_EQ(queue.Add(nullptr), -1);
    EXPECT_EQ(queue.Files(),
              QStringList({"/p/Picture/Gift30/fireworks.swf", "/p/Picture/Gift30/fireworks.swf"}));
}

// A queue of three flash gifts over a recording player.
class FlashQueue : public ::testing::Test {
protected:
    FlashQueue() : queue_("/p/", std::make_unique<RecordingPlayer>(log_)) {
        // The files get numbers 0, 1 and 2. Each record dies at the end of its pass, so later
        // plays work only if Add took what it needs from it.
        for (const char* name : {"a.swf", "b.swf", "c.swf"}) {
            const TGiftRecord gift = FlashGift(name);
            queue_.Add(&gift);
        }
    }
    // Here n counts plays in the order they started, not gift numbers: after Play(1), the end of
    // b.swf is EndPlay(0).
    void EndPlay(std::size_t n) {
        ASSERT_LT(n, log_.ends.size());
        log_.ends[n]();
    }

    // Must stay declared before queue_: the player inside the queue refers to it, so it has to be
    // built first and destroyed last.
    RecordingPlayer::Log log_;
    TShowFlash queue_;
};

TEST_F(FlashQueue, OneGiftPlaysAtATimeAndTheEndPlaysTheNext) {
    queue_.Play(1);
    EXPECT_TRUE(queue_.Busy());
    EXPECT_EQ(log_.played, QStringList{"/p/Gift30/b.swf"});
    // While b.swf runs, requests wait in the order they came, and the repeated 2 is kept as a play
    // of its own.
    queue_.Play(2);
    queue_.Play(0);
    queue_.Play(2);
    EXPECT_EQ(queue_.Pending(), QStringList({"2", "0", "2"}));
    EXPECT_EQ(log_.played.size(), 1);

    EndPlay(0);
    // The end took 2 off the front and started c.swf in the same call, so the queue was never left
    // free.
    EXPECT_TRUE(queue_.Busy());
    EXPECT_EQ(queue_.Pending(), QStringList({"0", "2"}));
    EndPlay(1);
    EndPlay(2);
    EXPECT_EQ(log_.played, QStringList({"/p/Gift30/b.swf", "/p/Gift30/c.swf", "/p/Gift30/a.swf",
                                        "/p/Gift30/c.swf"}));
    EndPlay(3);
    EXPECT_FALSE(queue_.Busy());
    EXPECT_TRUE(queue_.Pending().isEmpty());
    queue_.Play(0);  // free again: plays at once
    EXPECT_EQ(log_.played.size(), 5);
}

TEST_F(FlashQueue, NumbersThatNoGiftGotPlayNothing) {
    // Three gifts make 0 to 2 the valid numbers; 3 is the first one past the end.
    for (int n : {3, -1, 1000}) queue_.Play(n);
    EXPECT_FALSE(queue_.Busy());
    EXPECT_TRUE(queue_.Pending().isEmpty());
    EXPECT_TRUE(log_.played.isEmpty());
}

TEST(ShowFlash, PlayBeforeAnyGiftLeavesNothingPending) {
    RecordingPlayer::Log log;
    TShowFlash queue("/p/", std::make_unique<RecordingPlayer>(log));
    queue.Play(0);
    EXPECT_TRUE(queue.Pending().isEmpty());
    EXPECT_FALSE(queue.Busy());
    EXPECT_TRUE(log.played.isEmpty());
}

TEST(ShowFlash, AnEndAfterTheQueueWentAwayIsIgnored) {
    RecordingPlayer::Log log;
    {
        TShowFlash queue("/p/", std::make_unique<RecordingPlayer>(log));
        const TGiftRecord gift = FlashGift("a.swf");
        // The play is still running when the scope ends and destroys the queue; only its callback
        // survives, in the log.
        queue.Play(queue.Add(&gift));
    }
    ASSERT_EQ(log.ends.size(), 1u);
    log.ends[0]();
    SUCCEED();
}

// Only the last extension is replaced, so a.b.swf keeps its inner dot; a name without one gets
// .gif added.
TEST(ShowFlash, TheStillPictureIsTheFlashFilesGif) {
    EXPECT_EQ(FlashStillPicture("/p/Gift30/fireworks.swf"), "/p/Gift30/fireworks.gif");
    EXPECT_EQ(FlashStillPicture("/p/Gift30/a.b.swf"), "/p/Gift30/a.b.gif");
    EXPECT_EQ(FlashStillPicture("/p/Gift30/plain"), "/p/Gift30/plain.gif");
}

TEST(ShowFlash, TheProgramStartsWithoutAQueue) { EXPECT_EQ(ProgramFlashQueue(), nullptr); }

// The player gives no handle to its window, so it is found by object name. A hidden window counts
// as gone.
QLabel* FlashWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "FlashGiftWindow" && widget->isVisible()) {
            return qobject_cast<QLabel*>(widget);
        }
    }
    return nullptr;
}

TEST(ShowFlash, TheStillPlayerShowsThePictureOnTopThenEndsAndFreesTheQueue) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("Gift30"));
    QImage still(64, 48, QImage::Format_RGB32);
    still.fill(Qt::yellow);
    // Qt reads GIF but cannot write it, so PNG data goes under the .gif name; the loader falls
    // back on the content.
    ASSERT_TRUE(still.save(folder.filePath("Gift30/fireworks.gif"), "PNG"));
    TShowFlash queue(folder.path() + "/", MakeStillFlashPlayer(200));
    const TGiftRecord gift = FlashGift("fireworks.swf");
    queue.Add(&gift);
    queue.Play(0);
    queue.Play(0);
    // Shown at once (no event has run since): the first play, the second pending.
    QLabel* window = FlashWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->pixmap().size(), QSize(64, 48));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(queue.Busy());
    EXPECT_EQ(queue.Pending(), QStringList{"0"});
    // The end plays the pending one; after its end the queue is free.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Pending().isEmpty(); }, 10000));
    // Pending empties when the second play starts, not when it ends, so the end needs a wait of
    // its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.Busy(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return FlashWindow() == nullptr; }, 10000));
}

}  // namespace
}  // namespace kal::room
