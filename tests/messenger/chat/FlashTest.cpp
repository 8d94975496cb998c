// The magic emotion picker and player on their own, against a local web server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <vector>

#include "ChatTestSupport.h"
#include "messenger/chat/frmSelectFlash.h"
#include "messenger/chat/frmShowFlash.h"
#include "peers/HttpResponder.h"
#include "platform/html/HtmlView.h"

namespace kal {
namespace {

using namespace Qt::StringLiterals;
using chat_test::Eval;
using chat_test::kWaitMs;
using test::HttpResponder;

// Tests the picker and the player without a chat window, against a loopback web server. Table
// tests pin down the static functions first: the number in a link, the place of the picker, and
// the picture address made from a movie address. The live player tests start a movie through
// PlayerRun, which records the state when Ended fires and then waits for the window to go. The
// live picker tests click elements of a served page and compare what OnSelect collected. Both
// windows delete themselves on closing, so a QPointer turning null is the sign that they have
// closed.
TEST(FlashPicker, TheNumberOfATarget) {
    const std::pair<QString, std::optional<std::uint32_t>> cases[] = {
        {u"http://12|x"_s, 12u},
        {u"http://0012|x"_s, 12u},
        {u"http://0012|"_s, 12u},
        {u"http://7|a|b"_s, 7u},
        {u"http://4294967295|x"_s, 4294967295u},
        // No "|": the page's own link, not a choice.
        {u"http://12"_s, std::nullopt},
        // A number part that is not decimal chooses nothing.
        {u"http://13a|x"_s, std::nullopt},
        {u"http://|x"_s, std::nullopt},
        {u"http://-1|x"_s, std::nullopt},
        {u"http:// 1|x"_s, std::nullopt},
        {u"http://$1A|x"_s, std::nullopt},
        {u"http://４２|x"_s, std::nullopt},
        {u"http://4294967296|x"_s, std::nullopt},
        {u"https://12|x"_s, std::nullopt},  // the first seven characters go, whatever they are
        {u"12|x"_s, std::nullopt},
    };
    for (const auto& [target, number] : cases) {
        EXPECT_EQ(TfrmSelectFlash::FlashNumber(target), number) << target.toStdString();
    }
}

TEST(FlashPicker, OpensAtTheMouseOrAboveAndLeftOfItNearTheCorner) {
    const QSize picker(TfrmSelectFlash::kClientWidth, TfrmSelectFlash::kClientHeight);
    const QSize screen(1280, 1024);
    // Each axis is decided on its own, and the window sits 15 pixels higher than the mouse. At x
    // 1000 a width of 442 would reach 1442, past 1280, so the left edge becomes 1000 - 442 = 558.
    // At y 900 a height of 296 would pass 1024, so the top becomes 900 - 296 - 15 = 589.
    EXPECT_EQ(TfrmSelectFlash::PickerPosition({100, 200}, picker, screen), QPoint(100, 185));
    EXPECT_EQ(TfrmSelectFlash::PickerPosition({1270, 1010}, picker, screen),
              QPoint(1270 - 442, 1010 - 296 - 15));
    EXPECT_EQ(TfrmSelectFlash::PickerPosition({1000, 200}, picker, screen), QPoint(558, 185));
    EXPECT_EQ(TfrmSelectFlash::PickerPosition({100, 900}, picker, screen), QPoint(100, 589));
}

TEST(FlashPlayer, ThePictureOfAMovieAddress) {
    const std::pair<QString, QString> cases[] = {
        {u"http://flash.example/magic/0007.swf"_s, u"http://flash.example/magic/0007.gif"_s},
        {u"https://flash.example/m/0012.SWF?v=1"_s, u"https://flash.example/m/0012.gif?v=1"_s},
        {u"file:///tmp/0007.swf"_s, {}},
        {u"ftp://flash.example/0007.swf"_s, {}},
        {u"http://flash.example/0007.png"_s, {}},
        {u"http://"_s, {}},
        {u"0007.swf"_s, {}},
    };
    // A refused address yields an empty URL, whose text equals the {} in the table.
    for (const auto& [movie, picture] : cases) {
        EXPECT_EQ(TfrmShowFlash::PictureUrl(movie).toString(), picture) << movie.toStdString();
    }
}

// A player's run: whether it was shown, when it ended, and what it had drawn by then.
struct PlayerRun {
    QPointer<TfrmShowFlash> player;
    bool ended = false;
    // Stays -1 until Ended fires, which keeps "never ended" apart from 0, "ended with nothing
    // drawn".
    int framesAtEnd = -1;
    QImage lastFrame;
    bool shownAtEnd = false;

    explicit PlayerRun(const QString& movie, int stillMs = 5000) {
        player = new TfrmShowFlash();
        player->StillMs = stillMs;
        // Connected before Play, so that an Ended emitted during that call would still be
        // recorded. The lambda holds `this` without a context object: the run must not be moved
        // and has to outlive its player, so tests call WaitGone before it leaves scope.
        QObject::connect(player, &TfrmShowFlash::Ended, [this] {
            ended = true;
            framesAtEnd = player->FramesShown();
            lastFrame = player->CurrentFrame().toImage();
            shownAtEnd = player->isVisible();
        });
        player->Play(movie);
    }
    bool WaitGone() {
        return QTest::qWaitFor([&] { return player.isNull(); }, kWaitMs);
    }
};

class FlashPlayerLive : public ::testing::Test {
protected:
    void SetUp() override {
        web.ServePicture(u"/magic/0012.gif"_s, u"loop.gif"_s);
        web.ServePicture(u"/magic/0003.gif"_s, u"still.gif"_s);
        // Carries the type and the opening letters of a GIF, so only decoding it shows that there
        // is no picture.
        web.Serve(u"/magic/0005.gif"_s, "image/gif", "GIF89a but not a picture");
    }
    QString Movie(const char* number) const {
        return web.Url(u"/magic/"_s + QLatin1String(number) + u".swf"_s).toString();
    }
    HttpResponder web;
};

TEST_F(FlashPlayerLive, PlaysTheGifOfTheMovieFramelessOnTopAndClosesAfterOneLoop) {
    PlayerRun run(Movie("0012"));
    // Read before the event loop turns again, while the player is still there.
    const Qt::WindowFlags flags = run.player->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // Qt::Tool is several bits, some shared with other window types, so the whole value is
    // compared.
    EXPECT_EQ(flags & Qt::Tool, Qt::Tool);  // no task-bar button
    EXPECT_EQ(run.player->geometry(), QRect(436, 96, 455, 391));
    ASSERT_TRUE(run.WaitGone());
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.shownAtEnd);
    // Frames 0, 1, 2 of the picture, once each: the loop ended at the wrap to frame 0.
    EXPECT_EQ(run.framesAtEnd, 3);
    // The whole list is compared, which also shows that the .swf address itself is not requested.
    EXPECT_EQ(web.RequestLines(), QList<QByteArray>{"GET /magic/0012.gif HTTP/1.1"});
}

TEST_F(FlashPlayerLive, TheKeyColourIsSeeThrough) {
    TfrmShowFlash player;
    player.StillMs = 60 * 60 * 1000;
    // This player is on the stack, so closing must not delete it. The hour in StillMs keeps it
    // open while its mask is examined.
    player.setAttribute(Qt::WA_DeleteOnClose, false);
    player.Play(Movie("0003"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.FramesShown() == 1; }, kWaitMs));
    const QImage frame = player.CurrentFrame().toImage();
    ASSERT_EQ(frame.size(), QSize(120, 90));
    // The picture is centred in the window, at (167, 150) after integer division. The mask is in
    // window coordinates, so frame point (60, 40) is looked up at (227, 190).
    const QPoint at((455 - 120) / 2, (391 - 90) / 2);
    // still.gif: the key colour all round a red disc centred at (60, 40).
    EXPECT_EQ(frame.pixel(2, 80), TfrmShowFlash::kKeyColour);
    EXPECT_FALSE(player.mask().contains(at + QPoint(2, 80)));
    EXPECT_TRUE(player.mask().contains(at + QPoint(60, 40)));
    EXPECT_FALSE(player.mask().contains(QPoint(5, 5)));  // outside the picture
    player.close();
}

TEST_F(FlashPlayerLive, AStillPictureStaysItsTimeThenCloses) {
    PlayerRun run(Movie("0003"), 50);
    ASSERT_TRUE(run.WaitGone());
    EXPECT_EQ(run.framesAtEnd, 1);
    // The frame was copied when Ended fired, since the player no longer exists here.
    EXPECT_EQ(run.lastFrame.size(), QSize(120, 90));
}

TEST_F(FlashPlayerLive, WhatCannotBeShownClosesAtOnce) {
    // One byte over the limit.
    web.Serve(u"/magic/0009.gif"_s, "image/gif",
              QByteArray(TfrmShowFlash::kMaxPictureBytes + 1, 'G'));
    const QString cases[] = {
        Movie("0404"),  // not on the server
        Movie("0005"),  // not a picture
        Movie("0009"),  // too big
        u"file://"_s + QString::fromLatin1(KAL_PEER_PICTURES) + u"/loop.swf"_s,  // not the web
        web.Url(u"/magic/0012.png"_s).toString(),  // not a movie address
    };
    for (const QString& movie : cases) {
        PlayerRun run(movie);
        ASSERT_TRUE(run.WaitGone()) << movie.toStdString();
        // 0 rather than -1: Ended is emitted even when nothing could be drawn.
        EXPECT_EQ(run.framesAtEnd, 0) << movie.toStdString();
    }
    // This picture is on the server, so the .png address was turned down by its form and not by a
    // failed fetch.
    EXPECT_EQ(web.RequestsFor(u"/magic/0012.gif"_s), 0);
}

TEST_F(FlashPlayerLive, ClosedBeforeItsPictureCameItGoesQuietly) {
    PlayerRun run(Movie("0012"));
    // No event loop has run since Play, so the answer cannot have been handled yet.
    run.player->close();
    ASSERT_TRUE(run.WaitGone());
    EXPECT_EQ(run.framesAtEnd, -1) << "nothing ended: it was closed";
    // The server may still answer; nothing is left to take it.
    QTest::qWait(0);
    // A second player shows that the abandoned request does not disturb a later one.
    PlayerRun next(Movie("0012"));
    ASSERT_TRUE(next.WaitGone());
    EXPECT_EQ(next.framesAtEnd, 3);
}

// One element for each outcome: a valid choice, a number that is not decimal, an ordinary link,
// and a navigation started by script. The attribute set at the end lets SetUp confirm that scripts
// run in the picker.
const QByteArray kPickerPage = R"(<html><body style="margin:0">
<a id="n12" href="http://0012|x" style="display:block;height:40px">十二</a>
<a id="bad" href="http://13a|x" style="display:block;height:40px">坏</a>
<a id="page" href="/more.html" style="display:block;height:40px">更多</a>
<button id="script" onclick="location.href='/magic|0034'" style="height:40px">脚本</button>
<script>document.body.setAttribute('data-ran', 'yes');</script>
</body></html>)";

class FlashPickerLive : public ::testing::Test {
protected:
    void SetUp() override {
        web.Serve(u"/select.html"_s, "text/html; charset=utf-8", kPickerPage);
        web.Serve(u"/more.html"_s, "text/html; charset=utf-8",
                  "<html><body><p id=more>more</p></body></html>");
        picker = new TfrmSelectFlash(web.Url(u"/select.html"_s));
        picker->OnSelect = [this](std::uint32_t number) { chosen.push_back(number); };
        picker->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->Page()->IsLoaded(); }, kWaitMs));
        ASSERT_EQ(Eval(*picker->Page(), u"document.body.getAttribute('data-ran')"_s).toString(),
                  u"yes"_s);
    }
    // The pointer is null if the test already closed the picker, and deleting null does nothing.
    void TearDown() override { delete picker.data(); }

    // A failed ASSERT here returns from Click only; the calling test goes on.
    void Click(const QString& id) { ASSERT_TRUE(chat_test::ClickOn(*picker->Page(), '#' + id)); }

    HttpResponder web;
    QPointer<TfrmSelectFlash> picker;
    std::vector<std::uint32_t> chosen;
};

TEST_F(FlashPickerLive, AChosenAnimationIsToldOnceAndThePickerCloses) {
    EXPECT_TRUE(picker->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(picker->size(), QSize(442, 296));
    QSignalSpy claimed(picker->Page(), &HtmlView::LinkClicked);
    Click(u"bad"_s);
    // Waiting for the signal proves the click was handled, so the empty list below means refused
    // and not merely late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return claimed.count() == 1; }, kWaitMs));
    EXPECT_EQ(claimed.at(0).at(0).toString(), u"http://13a|x"_s);
    EXPECT_FALSE(picker.isNull()) << "a number that is not decimal leaves the picker open";
    EXPECT_TRUE(chosen.empty());

    Click(u"n12"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, kWaitMs));
    EXPECT_EQ(chosen, std::vector<std::uint32_t>{12});
    EXPECT_EQ(web.RequestsFor(u"/select.html"_s), 1);
}

TEST_F(FlashPickerLive, AScriptNavigationIsReadAsWritten) {
    QSignalSpy claimed(picker->Page(), &HtmlView::LinkClicked);
    Click(u"script"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return claimed.count() == 1; }, kWaitMs));
    // The relative address is resolved against the page, but its bar is not escaped to %7C. What
    // precedes the bar is the host, port and path, hence no number.
    EXPECT_EQ(claimed.at(0).at(0).toString(), u"http://127.0.0.1:%1/magic|0034"_s.arg(web.Port()));
    // Its number part is no number: nothing chosen, nothing fetched, the picker stays.
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(picker.isNull());
    EXPECT_EQ(web.RequestsFor(u"/magic%7C0034"_s), 0);
}

TEST_F(FlashPickerLive, ThePagesOwnLinksStayInThePicker) {
    Click(u"page"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.RequestsFor(u"/more.html"_s) == 1; }, kWaitMs));
    // The request reaches the server before the view takes on the new address, so this needs a
    // wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->Page()->url() == web.Url(u"/more.html"_s); },
                                kWaitMs));
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(picker.isNull());
}

TEST_F(FlashPickerLive, LosingTheFocusClosesItTellingNoOne) {
    // Without activation there would be none to lose when the other window takes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isActiveWindow(); }, kWaitMs));
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, kWaitMs));
    EXPECT_TRUE(chosen.empty());
}

}  // namespace
}  // namespace kal
