/*
 * Drives a chat pane through its public calls and checks what reaches the document it shows,
 * mostly against a live web engine page. The fixture gives each test a temporary resource folder
 * and a visible pane; a test writes the style sheet it wants, calls Prepare, adds lines, then
 * reads the page back by running scripts. Whether Style.css exists when Prepare runs decides if
 * the pane counts as initialised, so files have to be written first. Menu requests are recorded
 * instead of shown. The last test swaps the page for a recording surface and needs no engine.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <memory>
#include <vector>

#include "chatroom/room/chat/EditWebBrowser.h"
#include "platform/html/HtmlView.h"
#include "support/WaitFor.h"
#include "tests/chatroom/room/chat/RecordingSurface.h"

namespace kal::room {
namespace {

using kal::test::kPageWaitMs;
using namespace Qt::StringLiterals;

// The pane with its menu calls recorded.
class RecordingPane : public TEditWebBrowser {
public:
    using TEditWebBrowser::TEditWebBrowser;

    // Records the request instead of opening a menu, which would hold up the test. LinkKey is read
    // at the moment of the call, so an entry also proves that the clicked link's key was stored
    // before the menu was asked for.
    void PopupMenuAt(const QPoint& globalPos, bool isLeft) override {
        popups.push_back({isLeft, LinkKey()});
        Q_UNUSED(globalPos);
    }

    struct Popup {
        bool isLeft;
        QString linkKey;
    };
    std::vector<Popup> popups;
};

// Runs a script and waits for its answer, which the engine delivers later through the event loop.
// The result is shared with the callback because the callback can still fire after a timeout, when
// this function has already returned. On a timeout the check fails but the test goes on with an
// invalid QVariant, which reads as an empty string, 0 or false.
QVariant Eval(TEditWebBrowser& pane, const QString& js) {
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    pane.View()->RunInPage(js, [result](const QVariant& value) { *result = {true, value}; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->first; }, kPageWaitMs)) << js.toStdString();
    return result->second;
}

QString Body(TEditWebBrowser& pane) { return Eval(pane, u"document.body.innerHTML"_s).toString(); }

// Builds a script that sends a synthetic click to the first match. The selector is placed between
// single quotes, so it must not contain one itself. The event bubbles and is cancelable, so a
// handler higher up in the document can see it and stop the navigation.
QString Click(const QString& selector) {
    return uR"(document.querySelector(%1).dispatchEvent(
                 new MouseEvent('click', {bubbles: true, cancelable: true, view: window})))"_s.arg(
        u"'"_s + selector + u"'"_s);
}

class EditWebBrowserTest : public ::testing::Test {
protected:
    // Leaves the folder without a style sheet and the pane unprepared; a test that wants either
    // does it itself, in that order. Only bk.png is there from the start.
    void SetUp() override {
        resources_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(resources_->isValid());
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        picture.save(Resource(u"bk.png"_s), "PNG");
        pane_ = std::make_unique<RecordingPane>();
        pane_->ResourcePath = resources_->path() + u'/';
        pane_->resize(400, 300);
        pane_->show();
    }

    QString Resource(const QString& name) const { return resources_->path() + u'/' + name; }

    // The assertion leaves only this helper, so a failed open marks the test as failed but does
    // not stop it. Folders are not created: a name with a subfolder needs that folder made
    // beforehand.
    void WriteResource(const QString& name, const QByteArray& text) {
        QFile file(Resource(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void WriteStyleSheet() {
        // An unusual colour, so that a computed rgb(1, 2, 3) can only have come from this sheet.
        WriteResource(u"Style.css"_s,
                      ".SystemMsg { color: rgb(1, 2, 3); }\n.part2 { font-weight: bold; }\n");
    }

    // Declared before the pane, so it is destroyed after it and the folder outlasts the pane that
    // reads from it.
    std::unique_ptr<QTemporaryDir> resources_;
    std::unique_ptr<RecordingPane> pane_;
};

TEST_F(EditWebBrowserTest, LinesAreDivsOfTheirClassWithASpanForEachPartGiven) {
    pane_->Prepare();
    EXPECT_TRUE(pane_->HasDocument());
    pane_->AddChatLine(u"SystemMsg"_s, u"系统"_s, {}, {}, {}, {}, {}, {}, {}, {});
    // After the class come parts 1 to 7, then the link of part 2 and the link of part 4. The empty
    // part 1 yields no span, and the link of three spaces yields no anchor, so Bob stays plain
    // text while Ann is wrapped.
    pane_->AddChatLine(u"PubMsg"_s, {}, u"Bob"_s, u" says "_s, u"Ann"_s, u"hi"_s, u"6"_s, u"7"_s,
                       u"   "_s, u"link[42]"_s);
    EXPECT_EQ(Body(*pane_),
              u"<div class=\"SystemMsg\"><span class=\"part1\">系统</span></div>"
              "<div class=\"PubMsg\"><span class=\"part2\">Bob</span><span class=\"part3\"> says "
              "</span><span class=\"part4\"><a href=\"link[42]\">Ann</a></span>"
              "<span class=\"part5\">hi</span><span class=\"part6\">6</span>"
              "<span class=\"part7\">7</span></div>"_s);
}

TEST_F(EditWebBrowserTest,
       WithoutItsStyleSheetThePaneStaysUninitialisedAndOnlyStoresItsBackground) {
    pane_->Prepare();
    pane_->SetBkColor(0x000000);
    pane_->SetBkImage(u"bk.png"_s);
    pane_->WriteHTML(u"<p>line</p>"_s);
    EXPECT_FALSE(pane_->Initialized());
    EXPECT_FALSE(pane_->EnableScroll);
    EXPECT_EQ(pane_->BkColor(), 0u);
    EXPECT_EQ(pane_->BkImage(), u"bk.png"_s);
    // The stored colour is black, yet the page is still white: the setters keep their values
    // without touching an uninitialised page.
    EXPECT_EQ(Eval(*pane_, u"getComputedStyle(document.body).backgroundColor"_s).toString(),
              u"rgb(255, 255, 255)"_s);
    EXPECT_FALSE(Eval(*pane_, u"document.body.hasAttribute('background')"_s).toBool());
    EXPECT_EQ(Eval(*pane_, u"document.getElementsByTagName('link').length"_s).toInt(), 0);
}

TEST_F(EditWebBrowserTest, WithItsStyleSheetThePaneScrollsShowsItsBackgroundAndTakesTheChatFont) {
    WriteStyleSheet();
    QDir(resources_->path()).mkpath(u"10001"_s);
    WriteResource(u"10001/Config.ini"_s,
                  "[CHATFONTCONFIG]\nFontName=楷体\nFontSize=14\nFontColor=clRed\n"
                  "FontStyles=[fsBold,]\n");
    // Names the folder that holds Config.ini, not the file.
    pane_->FontSavePath = Resource(u"10001"_s);
    pane_->SetBkColor(0x000000);  // black is applied too: only white is the page's own
    // Both are set before Prepare, so the checks below show that Prepare applies values stored
    // earlier.
    pane_->SetBkImage(u"bk.png"_s);
    pane_->Prepare();
    pane_->AddChatLine(u"SystemMsg"_s, u"styled"_s, {}, {}, {}, {}, {}, {}, {}, {});

    EXPECT_TRUE(pane_->Initialized());
    EXPECT_TRUE(pane_->EnableScroll);
    EXPECT_EQ(
        Eval(*pane_, u"getComputedStyle(document.querySelector('.SystemMsg')).color"_s).toString(),
        u"rgb(1, 2, 3)"_s);
    EXPECT_EQ(Eval(*pane_, u"getComputedStyle(document.body).backgroundColor"_s).toString(),
              u"rgb(0, 0, 0)"_s);
    EXPECT_EQ(Eval(*pane_, u"document.body.getAttribute('background')"_s).toString(), u"bk.png"_s);
    EXPECT_EQ(Eval(*pane_, u"document.body.style.fontSize"_s).toString(), u"14pt"_s);
    EXPECT_EQ(Eval(*pane_, u"document.body.style.color"_s).toString(), u"rgb(255, 0, 0)"_s);
    EXPECT_EQ(Eval(*pane_, u"document.body.style.fontWeight"_s).toString(), u"bold"_s);
    EXPECT_EQ(pane_->ChatFont().Name, "楷体");

    // Set later, the background reaches the page at once.
    pane_->SetBkColor(0x0000FF);
    // The low byte of the colour is red: 0x0000FF comes out as rgb(255, 0, 0), not as blue.
    EXPECT_EQ(Eval(*pane_, u"getComputedStyle(document.body).backgroundColor"_s).toString(),
              u"rgb(255, 0, 0)"_s);
}

TEST_F(EditWebBrowserTest, ALinkClickRecordsItsKeyAndAsksForTheLeftMenuButNeverNavigates) {
    QMenu userMenu;
    pane_->PMViewLeft = &userMenu;
    pane_->Prepare();
    pane_->AddChatLine(u"PubMsg"_s, {}, u"Bob"_s, u" to "_s, u"web"_s, {}, {}, {}, u"link[42]"_s,
                       u"http://127.0.0.1:1/page"_s);
    ASSERT_FALSE(Body(*pane_).isEmpty());
    // Taken before the clicks, to be compared afterwards as proof that neither link moved the
    // page.
    const QString href = Eval(*pane_, u"location.href"_s).toString();

    QSignalSpy clicked(pane_.get(), &TEditWebBrowser::LinkClicked);
    Eval(*pane_, Click(u".part2 a"_s));
    // The click travels from the page back to the pane asynchronously, so the signal count is
    // awaited before the key is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, kPageWaitMs));
    EXPECT_EQ(pane_->LinkKey(), u"link[42]"_s);
    Eval(*pane_, Click(u".part4 a"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 2; }, kPageWaitMs));
    EXPECT_EQ(pane_->LinkKey(), u"http://127.0.0.1:1/page"_s);
    EXPECT_EQ(Eval(*pane_, u"location.href"_s).toString(), href);

    ASSERT_EQ(pane_->popups.size(), 2u);
    EXPECT_TRUE(pane_->popups[0].isLeft);
    EXPECT_EQ(pane_->popups[0].linkKey, u"link[42]"_s);
    EXPECT_EQ(pane_->popups[1].linkKey, u"http://127.0.0.1:1/page"_s);

    // Without a left menu a click only records its key.
    pane_->PMViewLeft = nullptr;
    Eval(*pane_, Click(u".part2 a"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 3; }, kPageWaitMs));
    EXPECT_EQ(pane_->popups.size(), 2u);
}

TEST_F(EditWebBrowserTest, ARightClickAsksForTheEditMenuWhileThereIsOne) {
    pane_->Prepare();
    pane_->WriteHTML(u"<p>line</p>"_s);
    // Besides checking the text, this waits until the page has answered, so the mouse click below
    // meets a loaded document.
    ASSERT_EQ(Body(*pane_), u"<p>line</p>"_s);
    // The web view hands its input to an inner widget, its focus proxy; simulated mouse and key
    // events have to be sent there.
    QWidget* engine = pane_->View()->focusProxy();
    ASSERT_NE(engine, nullptr);
    QTest::mouseClick(engine, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane_->popups.empty(); }, kPageWaitMs));
    EXPECT_FALSE(pane_->popups[0].isLeft);

    // Without an edit menu the click is swallowed: no menu at all, not the engine's.
    pane_->PMViewRight = nullptr;
    QTest::mouseClick(engine, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
    pane_->popups.clear();
    // Owned by the pane through its parent, so it needs no deletion here.
    pane_->PMViewRight = new QMenu(pane_.get());
    QTest::mouseClick(engine, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane_->popups.empty(); }, kPageWaitMs));
    EXPECT_EQ(pane_->popups.size(), 1u);
    // The override opens nothing, so an active popup here would be the engine's own context menu.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(EditWebBrowserTest, TheEditMenuSelectsCopiesAndClearsLinesAndBackground) {
    WriteStyleSheet();
    pane_->SetBkImage(u"bk.png"_s);
    pane_->Prepare();
    pane_->WriteHTML(u"<p>one</p><p>two</p>"_s);
    ASSERT_EQ(Body(*pane_), u"<p>one</p><p>two</p>"_s);

    const QList<QAction*> items = pane_->PMViewRight->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), u"全选(Ctrl+A)"_s);
    EXPECT_EQ(items[1]->text(), u"复制(Ctrl+C)"_s);
    EXPECT_EQ(items[2]->text(), u"清除(Ctrl+Q)"_s);

    items[2]->trigger();
    // A null QString equals an empty one, so this holds for an empty body; a script that timed out
    // would have failed inside Eval.
    EXPECT_EQ(Body(*pane_), QString());
    EXPECT_FALSE(Eval(*pane_, u"document.body.hasAttribute('background')"_s).toBool());
    EXPECT_EQ(pane_->BkImage(), QString());
}

TEST_F(EditWebBrowserTest, ReloadingByF5OrByTheEngineLeavesThePageAsItIs) {
    pane_->Prepare();
    pane_->WriteHTML(u"<p>kept</p>"_s);
    ASSERT_EQ(Body(*pane_), u"<p>kept</p>"_s);
    QSignalSpy finished(pane_->View()->page(), &QWebEnginePage::loadFinished);
    QWidget* engine = pane_->View()->focusProxy();
    ASSERT_NE(engine, nullptr);
    QTest::keyClick(engine, Qt::Key_F5);
    // The second way to reload, asked of the page directly without passing through the key
    // handling.
    pane_->View()->page()->triggerAction(QWebEnginePage::Reload);
    // The engine gives up on the reload it was refused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, kPageWaitMs));
    pane_->WriteHTML(u"<p>after</p>"_s);
    // A reload that went through would have lost the first paragraph; finding both shows that the
    // document survived and still takes new lines.
    EXPECT_EQ(Body(*pane_), u"<p>kept</p><p>after</p>"_s);
}

TEST_F(EditWebBrowserTest, ThePaneMasksItsFilteredWordsInTextOnly) {
    pane_->Filter = u"bad|Face"_s;
    // The words are separated by a bar and each letter becomes an X, so bad turns into XXX and
    // Face into XXXX. The same words inside the tag stay, as masking them would break the
    // picture's path.
    EXPECT_EQ(pane_->MaskFilteredWords(u"a bad <IMG src=\"Face/bad.gif\"> Face"_s),
              u"a XXX <IMG src=\"Face/bad.gif\"> XXXX"_s);
}

// The same pane on a recording surface: its state works as on a page.
class SurfacePane : public TEditWebBrowser {
public:
    explicit SurfacePane(TChatSurface* surface) : TEditWebBrowser(surface, nullptr) {}
};

TEST(EditWebBrowserOnASurface, LinesAndClearingReachTheSurfaceWhichFollowsLinesOnceInitialised) {
    QTemporaryDir resources;
    // Declared before the pane that holds a pointer to it, so it is destroyed later.
    test::RecordingSurface surface;
    SurfacePane pane(&surface);
    pane.ResourcePath = resources.path() + u'/';
    pane.SetBkImage(u"room.jpg"_s);
    pane.Prepare();
    EXPECT_FALSE(pane.Initialized());
    // Unlike the page, the surface gets the background even while the pane is uninitialised, and
    // just once for the setter and Prepare together.
    EXPECT_EQ(surface.bkImages, QStringList{u"room.jpg"_s});
    pane.AddChatLine(u"SystemMsg"_s, u"a"_s, {}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(surface.scrolls, 0);  // without its style sheet the pane does not follow lines

    QFile css(resources.filePath(u"Style.css"_s));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    // The file stays empty: its existence is enough to initialise the pane.
    css.close();
    pane.Prepare();
    EXPECT_TRUE(pane.Initialized());
    EXPECT_TRUE(pane.EnableScroll);
    pane.AddChatLine(u"SystemMsg"_s, u"b"_s, {}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(surface.scrolls, 1);
    // Line a was added before the second Prepare and is still here, so preparing again does not
    // empty the surface.
    EXPECT_EQ(surface.Body(),
              u"<div class=\"SystemMsg\"><span class=\"part1\">a</span></div>"
              "<div class=\"SystemMsg\"><span class=\"part1\">b</span></div>"_s);

    ASSERT_NE(pane.PMViewRight, nullptr);
    pane.PMViewRight->actions().last()->trigger();  // 清除
    EXPECT_EQ(surface.clears, 1);
    // Clearing sends an empty name to the surface, which removes the picture there as well as in
    // the pane's own state.
    EXPECT_EQ(surface.bkImages.last(), QString());
    EXPECT_EQ(pane.BkImage(), QString());
}

}  // namespace
}  // namespace kal::room
