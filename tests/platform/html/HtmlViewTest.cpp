/*
 * Drives a live HtmlView on the web engine and compares the page, the signals and the view's
 * address with what is expected. The fixture's tests share one view and one temporary picture
 * folder, so a test loads its own page first, and a setting it changes stays in force until
 * something resets it. Changes go in through the view's methods and Eval reads the page back as a
 * script result. The engine answers through the event loop, so results are awaited with a time
 * limit, while things that must not happen get a fixed pause before the check.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "platform/html/HtmlView.h"
#include "support/PageScript.h"
#include "support/WaitFor.h"

namespace kal {
namespace html_test {

// QDesktopServices calls its handler by slot name, which takes a QObject with moc data; that is
// why this class has Q_OBJECT and why the .moc file is included at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    // The name is also written as the string "Open" where the handler is registered, so renaming
    // the slot here alone would compile and then catch nothing.
    void Open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

}  // namespace html_test

namespace {

using test::CentreOf;
using test::Eval;
using test::kPageWaitMs;
using namespace Qt::StringLiterals;

// The spy is connected before LoadPage is called, so a Loaded signal sent early still counts.
// Returns false if none arrives within kPageWaitMs.
bool LoadAndWait(HtmlView& view, const QString& html, const QUrl& base) {
    QSignalSpy loaded(&view, &HtmlView::Loaded);
    view.LoadPage(html, base);
    return QTest::qWaitFor([&] { return loaded.count() > 0; }, kPageWaitMs);
}

// Builds a script that clicks by dispatching an event, without real mouse input. The click
// bubbles, so one on an element inside a link also reaches the link. The id lands inside a
// single-quoted script string and must not contain a quote.
QString ClickScript(const QString& id) {
    return uR"(document.getElementById('%1').dispatchEvent(
                 new MouseEvent('click', {bubbles: true, cancelable: true, view: window})))"_s.arg(
        id);
}

// One view for the whole suite: starting the engine is the slow part.
class HtmlViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pictures_ = new QTemporaryDir;
        // QImage::save does not create folders, so the subfolder has to exist before the picture
        // is written.
        QDir(pictures_->path()).mkpath(u"Emotion"_s);
        // The width of 16 is what the network test later expects as naturalWidth, as proof that
        // the picture was decoded.
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The engine reads the picture by its content, whatever its name says.
        picture.save(pictures_->filePath(u"Emotion/0001.gif"_s), "PNG");
        view_ = new HtmlView;
        // The scroll and mouse tests depend on this size: with 300 pixels of height, a 2000 pixel
        // block can scroll by about 1700.
        view_->resize(400, 300);
        view_->show();
    }

    // The view goes first, so that it does not outlive the folder its pages point into; deleting
    // the QTemporaryDir removes that folder from disk.
    static void TearDownTestSuite() {
        delete view_;
        view_ = nullptr;
        delete pictures_;
        pictures_ = nullptr;
    }

    // Only EnableScroll is put back before each test. A test that changes GroupAppends, OfferClear
    // or OnContextMenu has to restore it itself.
    void SetUp() override { view_->EnableScroll = true; }

    // The trailing slash makes the folder itself the base. Without it, a relative name such as
    // Emotion/0001.gif would resolve against the parent folder.
    static QUrl Base() { return QUrl::fromLocalFile(pictures_->path() + u'/'); }

    static HtmlView& View() { return *view_; }

    static QString Body() { return Eval(View(), u"document.body.innerHTML"_s).toString(); }

    // Both objects are static because they live as long as the suite: SetUpTestSuite creates them
    // and TearDownTestSuite deletes them.
    static inline HtmlView* view_ = nullptr;
    static inline QTemporaryDir* pictures_ = nullptr;
};

TEST_F(HtmlViewTest, OperationsBeforeTheLoadAreQueuedAndAppliedInOrder) {
    View().LoadPage(u"<body><div id=\"a\">old</div></body>"_s, Base());
    // No event loop has run since LoadPage, so the page cannot have finished, and the operations
    // below are all made against an unloaded page.
    EXPECT_FALSE(View().IsLoaded());
    for (int i = 0; i < 20; ++i) View().AppendHtml(u"<i>%1</i>"_s.arg(i));
    View().SetElementHtml(u"a"_s, u"<b>new</b>"_s);
    View().AppendHtml(u"<p id=\"p1\">1</p>"_s);
    View().AppendHtml(u"<p id=\"p2\">2</p>"_s);
    // Removes an element whose own append is still waiting, which works only if the operations run
    // in call order.
    View().RemoveElement(u"p1"_s);
    // An unknown id must change nothing and must not hold up the operations queued after it;
    // neither of these two calls leaves a trace in the expected text.
    View().SetElementHtml(u"missing"_s, u"x"_s);
    View().RemoveElement(u"missing"_s);

    QString expected = u"<div id=\"a\"><b>new</b></div>"_s;
    for (int i = 0; i < 20; ++i) expected += u"<i>%1</i>"_s.arg(i);
    expected += u"<p id=\"p2\">2</p>"_s;
    EXPECT_EQ(Body(), expected);
    EXPECT_TRUE(View().IsLoaded());

    // A script sent before the next LoadPage still reads the old page; one sent after it
    // waits for the new page.
    auto before = std::make_shared<QVariant>();
    // The callback holds the result through a shared pointer, so it can still write even if it
    // runs after the test has returned.
    View().RunInPage(u"document.body.textContent"_s, [before](const QVariant& v) { *before = v; });
    View().LoadPage(u"<body><p>second</p></body>"_s, Base());
    View().AppendHtml(u"<p>more</p>"_s);
    EXPECT_EQ(Body(), u"<p>second</p><p>more</p>"_s);
    // The old body's text is "new", then 0 to 19 run together, then the 2 of p2, so it starts with
    // "new0123". The second page's text would start with "second".
    EXPECT_TRUE(before->toString().startsWith(u"new0123"_s));
}

TEST_F(HtmlViewTest, OperationsBeforeTheFirstPageWaitForIt) {
    // The shared view may already have shown a page, so a view that has never loaded one is needed
    // here.
    HtmlView fresh;
    fresh.AppendHtml(u"<p>early</p>"_s);
    auto ran = std::make_shared<QVariant>();
    fresh.RunInPage(u"document.body.children.length"_s, [ran](const QVariant& v) { *ran = v; });
    ASSERT_TRUE(LoadAndWait(fresh, u"<body><p>page</p></body>"_s, Base()));
    EXPECT_EQ(Eval(fresh, u"document.body.innerHTML"_s).toString(), u"<p>page</p><p>early</p>"_s);
    // The count is 2, the page's own paragraph plus the early one, so the script also kept its
    // place behind the append. Its answer is in by now because the later Eval has already
    // returned.
    EXPECT_EQ(ran->toInt(), 2);
}

// Each route by which a page could run script leaves a mark: most write their own word into the
// title, so a failure names the route, and one adds an element. The same is tried with markup that
// arrives through AppendHtml and SetElementHtml.
TEST_F(HtmlViewTest, PageScriptsNeverRun) {
    const QString page =
        uR"(<html><head><title>start</title>
        <script>document.title = 'script';</script></head>
        <body onload="document.title = 'onload'">
        <script>document.body.appendChild(document.createElement('main-world-mark'));</script>
        <img src="missing.gif" onerror="document.title = 'onerror'">
        <svg><script>document.title = 'svg'</script></svg>
        <a id="js" href="javascript:document.title = 'href'">js</a>
        <div id="slot"></div></body></html>)"_s;
    ASSERT_TRUE(LoadAndWait(View(), page, Base()));
    View().AppendHtml(
        uR"(<img src="missing2.gif" onerror="document.title = 'appended'">
        <script>document.title = 'appended script'</script>)"_s);
    View().SetElementHtml(u"slot"_s,
                          uR"(<img src="missing3.gif" onerror="document.title = 'set'">)"_s);
    QSignalSpy links(&View(), &HtmlView::LinkClicked);
    Eval(View(), ClickScript(u"js"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() == 1; }, kPageWaitMs));
    // The javascript: target is handed over as text, and the title check below shows that it was
    // not executed.
    EXPECT_EQ(links[0][0].toString(), u"javascript:document.title = 'href'"_s);
    QTest::qWait(300);  // time for error events of the missing pictures

    EXPECT_EQ(Eval(View(), u"document.title"_s).toString(), u"start"_s);
    EXPECT_EQ(Eval(View(), u"document.getElementsByTagName('main-world-mark').length"_s).toInt(),
              0);
    // The view keeps its own copy of the title on the Qt side, so it is checked apart from the
    // document's.
    EXPECT_EQ(View().title(), u"start"_s);

    // The probe itself can see a change: our own world may write.
    Eval(View(), u"document.title = 'isolated'"_s);
    EXPECT_EQ(Eval(View(), u"document.title"_s).toString(), u"isolated"_s);
}

// The reported target is the href attribute as the HTML parser leaves it: &amp; has become &, but
// nothing is resolved against the base, so "#part" stays "#part" and "link[1234]" gains no folder
// path.
TEST_F(HtmlViewTest, LinkClicksReportTheRawTargetAndNeverNavigate) {
    const QString page =
        uR"(<body>
        <a id="key" href="link[1234]">key</a>
        <a id="user" href="id:10023:Bob">user</a>
        <a id="flash" href="PlayFlash:12">flash</a>
        <a id="web" href="http://127.0.0.1:1/page">web</a>
        <a id="query" href="https://127.0.0.1:1/x?a=1&amp;b=2">query</a>
        <a id="blank" target="_blank" href="http://127.0.0.1:1/blank">blank</a>
        <a id="frag" href="#part">fragment</a>
        <a id="chinese" href="link[张三 1]">chinese</a>
        <a id="nested" href="link[n]"><b id="inner">inner</b></a>
        <span id="plain">no link</span></body>)"_s;
    ASSERT_TRUE(LoadAndWait(View(), page, Base()));
    // Taken before the first click and compared after each one, so that even a jump to a fragment,
    // which loads nothing, would show as a change.
    const QString href = Eval(View(), u"location.href"_s).toString();

    const std::pair<const char*, QString> cases[] = {
        {"key", u"link[1234]"_s},
        {"user", u"id:10023:Bob"_s},
        {"flash", u"PlayFlash:12"_s},
        {"web", u"http://127.0.0.1:1/page"_s},
        {"query", u"https://127.0.0.1:1/x?a=1&b=2"_s},
        {"blank", u"http://127.0.0.1:1/blank"_s},
        {"frag", u"#part"_s},
        {"chinese", u"link[张三 1]"_s},
        {"inner", u"link[n]"_s},
    };
    QSignalSpy links(&View(), &HtmlView::LinkClicked);
    for (const auto& [id, raw] : cases) {
        // The spy gathers signals across the loop, so it is emptied to make links[0] belong to the
        // current case.
        links.clear();
        Eval(View(), ClickScript(QString::fromLatin1(id)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() > 0; }, kPageWaitMs)) << id;
        EXPECT_EQ(links[0][0].toString(), raw) << id;
        EXPECT_EQ(Eval(View(), u"location.href"_s).toString(), href) << id;
    }
    links.clear();
    Eval(View(), ClickScript(u"plain"_s));
    // A missing signal cannot be waited for, so the test allows 200 ms for one to turn up.
    QTest::qWait(200);
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(View().url(), Base());
    EXPECT_TRUE(View().IsLoaded());
}

TEST_F(HtmlViewTest, RealMouseClickOnALinkIsReported) {
    ASSERT_TRUE(LoadAndWait(
        View(),
        uR"(<body style="margin:0"><a id="a" href="link[7]" style="display:block;width:200px;height:50px">click</a></body>)"_s,
        Base()));
    // With no margin and a block of 200 by 50 pixels, the link's centre lies at (100, 25), well
    // inside the 400 by 300 view.
    const QPoint centre = CentreOf(View(), u"a"_s);
    // The engine takes its input through a child widget, which the view exposes as its focus
    // proxy, so the click must be sent there and not to the view.
    QWidget* target = View().focusProxy();
    ASSERT_NE(target, nullptr);
    QSignalSpy links(&View(), &HtmlView::LinkClicked);
    QTest::mouseClick(target, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() > 0; }, kPageWaitMs));
    EXPECT_EQ(links[0][0].toString(), u"link[7]"_s);
    EXPECT_EQ(View().url(), Base());
}

// Clicking the submit button starts a navigation that the view refuses, while a new page is
// requested straight away. The refusal must not cancel that load or be taken for its end, so the
// new page's text is checked too.
TEST_F(HtmlViewTest, ALoadSurvivesANavigationRefusedMeanwhile) {
    ASSERT_TRUE(LoadAndWait(
        View(),
        uR"(<body style="margin:0"><form action="link[form]"><input id="go" type="submit" value="go" style="width:200px;height:50px"></form></body>)"_s,
        Base()));
    // The position is read before the click, so that nothing has to be asked of the page between
    // the click and the new load.
    const QPoint centre = CentreOf(View(), u"go"_s);
    QSignalSpy links(&View(), &HtmlView::LinkClicked);
    QTest::mouseClick(View().focusProxy(), Qt::LeftButton, {}, centre);
    // The submission reaches the engine after this load has been asked for.
    ASSERT_TRUE(LoadAndWait(View(), u"<body><p id=\"after\">after</p></body>"_s, Base()));
    EXPECT_EQ(Eval(View(), u"document.body.textContent"_s).toString(), u"after"_s);
    EXPECT_EQ(View().url(), Base());
    EXPECT_EQ(links.count(), 0);  // a form is no link
}

TEST_F(HtmlViewTest, NothingIsFetchedFromTheNetwork) {
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is then written into the page. The test never
    // accepts a connection, so a single attempt would stay pending and be seen.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString origin = u"http://127.0.0.1:%1"_s.arg(server.serverPort());
    const QString page =
        uR"html(<html><head>
        <meta http-equiv="refresh" content="0;url=%1/refresh">
        <link rel="stylesheet" href="%1/style.css"></head>
        <body><img id="remote" src="%1/pic.gif">
        <img id="local" src="Emotion/0001.gif">
        <div style="background:url(%1/background.gif)">bg</div>
        <a id="web" href="%1/page">web</a></body></html>)html"_s.arg(origin);
    ASSERT_TRUE(LoadAndWait(View(), page, Base()));
    QSignalSpy links(&View(), &HtmlView::LinkClicked);
    Eval(View(), ClickScript(u"web"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.count() > 0; }, kPageWaitMs));
    EXPECT_EQ(links[0][0].toString(), origin + u"/page"_s);
    // Gives the immediate refresh, the stylesheet and the pictures time to reach the server; the
    // wait also runs the event loop that would register a connection.
    QTest::qWait(1500);

    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_EQ(View().url(), Base());
    // Local pictures under the base folder do load.
    EXPECT_EQ(Eval(View(), u"document.getElementById('local').naturalWidth"_s).toInt(), 16);
    // An image that did not load has a naturalWidth of 0.
    EXPECT_EQ(Eval(View(), u"document.getElementById('remote').naturalWidth"_s).toInt(), 0);

    // Not even a page whose base is a web address.
    ASSERT_TRUE(LoadAndWait(View(), uR"(<body><img id="remote" src="pic.gif"></body>)"_s,
                            QUrl(origin + u'/')));
    QTest::qWait(500);
    EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(HtmlViewTest, AppendScrollsToTheEndOnlyWhenEnabled) {
    ASSERT_TRUE(LoadAndWait(View(), u"<body style=\"margin:0\"></body>"_s, Base()));
    const QString tall = u"<div style=\"height:2000px\">tall</div>"_s;
    View().AppendHtml(tall);
    // One 2000 pixel block in a view 300 high puts the end at about 1700, so 1000 is a loose lower
    // bound that tells the end from the top.
    EXPECT_GT(Eval(View(), u"window.scrollY"_s).toInt(), 1000);

    View().EnableScroll = false;
    Eval(View(), u"window.scrollTo(0, 0)"_s);
    View().AppendHtml(tall);
    EXPECT_EQ(Eval(View(), u"window.scrollY"_s).toInt(), 0);
    View().ScrollToEnd();
    // Two blocks make 4000 pixels and the end lies at about 3700. ScrollToEnd is expected to work
    // even though EnableScroll is off.
    EXPECT_GT(Eval(View(), u"window.scrollY"_s).toInt(), 3000);

    // In one turn: a scroll asked for right after appends waits for them, and does not move
    // past the appends that follow it while scrolling is off.
    Eval(View(), u"window.scrollTo(0, 0)"_s);
    View().AppendHtml(tall);
    View().ScrollToEnd();
    View().AppendHtml(tall);
    // The view's lower edge stands at the end of the third block, 6000, while the page is already
    // 8000 high: the scroll ran after the append before it and ahead of the one after it.
    EXPECT_EQ(Eval(View(), u"window.scrollY + window.innerHeight"_s).toInt(), 3 * 2000);
    EXPECT_EQ(Eval(View(), u"document.scrollingElement.scrollHeight"_s).toInt(), 4 * 2000);
}

// What one script did to the body is delivered to an observer as one batch of records.
const QString kWatchBatches =
    uR"JS(
  window.batches = [];
  new MutationObserver(function (records) { window.batches.push(records.length); })
    .observe(document.body, {childList: true});
)JS"_s;

TEST_F(HtmlViewTest, AppendsOfOneTurnGoInTogetherAndInOrder) {
    ASSERT_TRUE(LoadAndWait(View(), u"<body style=\"margin:0\"></body>"_s, Base()));
    // Installed once the page is loaded, so the records count only what the test itself changes.
    Eval(View(), kWatchBatches);
    QString expected;
    for (int i = 0; i < 100; ++i) {
        View().AppendHtml(u"<p id=\"p%1\">%1</p>"_s.arg(i));
        expected += u"<p id=\"p%1\">%1</p>"_s.arg(i);
    }
    // Another operation goes after the appends before it, and those after it follow.
    View().RemoveElement(u"p5"_s);
    expected.remove(u"<p id=\"p5\">5</p>"_s);
    for (int i = 100; i < 150; ++i) {
        View().AppendHtml(u"<p id=\"p%1\">%1</p>"_s.arg(i));
        expected += u"<p id=\"p%1\">%1</p>"_s.arg(i);
    }
    EXPECT_EQ(Body(), expected);
    // Each append gives one record, so 100 appends form one batch, the removal is a batch of 1 and
    // the 50 later appends form the third. If each append ran as a script of its own, this would
    // be a long row of ones.
    EXPECT_EQ(Eval(View(), u"window.batches.join(',')"_s).toString(), u"100,1,50"_s);

    // Appends of a later turn make a batch of their own; each fragment is parsed on its own.
    Eval(View(), u"document.body.innerHTML = ''"_s);
    // Emptying the body is itself a change that the observer records, so the list is reset in a
    // separate script afterwards.
    Eval(View(), u"window.batches = []"_s);
    // Joined before parsing, the two pieces would give one bold "openafter". Parsed apart, the
    // first closes its own tag and the second's stray end tag is dropped.
    View().AppendHtml(u"<b>open"_s);
    View().AppendHtml(u"after</b>"_s);
    // Ends the turn, so the third append cannot join the first two; hence batches of 2 and 1.
    QCoreApplication::processEvents();
    View().AppendHtml(u"<i>next</i>"_s);
    EXPECT_EQ(Body(), u"<b>open</b>after<i>next</i>"_s);
    EXPECT_EQ(Eval(View(), u"window.batches.join(',')"_s).toString(), u"2,1"_s);
}

TEST_F(HtmlViewTest, AppendsMadeWhileThePageTakesABatchGatherIntoTheNext) {
    ASSERT_TRUE(LoadAndWait(View(), u"<body style=\"margin:0\"></body>"_s, Base()));
    Eval(View(), kWatchBatches);
    // Each turn ends without the page's answer being taken in (only the view's own end of
    // turn runs), as when messages come in faster than the page lays them out.
    const auto endTurn = [] { QCoreApplication::sendPostedEvents(&View(), QEvent::MetaCall); };
    QString expected;
    for (int i = 0; i < 100; ++i) {
        View().AppendHtml(u"<p id=\"p%1\">%1</p>"_s.arg(i));
        expected += u"<p id=\"p%1\">%1</p>"_s.arg(i);
        if (i == 50) View().RemoveElement(u"p3"_s);  // waits behind the batch it follows
        endTurn();
    }
    expected.remove(u"<p id=\"p3\">3</p>"_s);
    EXPECT_EQ(Body(), expected);
    // The first append goes out alone at the end of its turn. Appends 1 to 50 gather behind it,
    // the removal splits the queue, and 51 to 99 make the last 49.
    EXPECT_EQ(Eval(View(), u"window.batches.join(',')"_s).toString(), u"1,50,1,49"_s);
}

// Loads the same fragments with grouping off and on and compares the visible text, since wrapping
// elements could add or lose line breaks, above all within the inline run.
TEST_F(HtmlViewTest, GroupedAppendsLookLikeAppendsToTheBody) {
    QStringList fragments;
    for (int i = 0; i < 70; ++i) fragments << u"<div>line %1</div>"_s.arg(i);
    for (int i = 0; i < 70; ++i) fragments << u"<i>run %1 </i>"_s.arg(i);  // one line
    // This brings the list to 144 fragments. The first 64 lines fill a group; the next takes the
    // other 6 lines and the 70 inline pieces, and as it can close only after a block it also takes
    // the br, the b and the p, which makes 79. The tail is left alone in a third.
    fragments << u"<br>"_s << u"<b>after</b>"_s << u"<p>para</p>"_s << u"tail"_s;
    const auto show = [&](bool grouped) {
        View().GroupAppends = grouped;
        if (!LoadAndWait(View(), u"<body style=\"margin:0\"></body>"_s, Base())) return QString();
        for (const QString& fragment : fragments) View().AppendHtml(fragment);
        return Eval(View(), u"document.body.innerText"_s).toString();
    };
    const QString plain = show(false);
    const QString grouped = show(true);
    EXPECT_EQ(grouped.toStdString(), plain.toStdString());
    // Groups close only after a block: the inline run and what follows stay in one group.
    EXPECT_EQ(Eval(View(),
                   u"Array.prototype.map.call(document.body.childNodes, function (g) {"
                   u"  return g.nodeType === 1 && g.hasAttribute('data-kal-group') ?"
                   u"    g.childNodes.length : 'x'; }).join(' ')"_s)
                  .toString(),
              u"64 79 1"_s);
    // The grouped pass leaves the setting on, and the shared view would carry it into later tests.
    View().GroupAppends = false;
}

TEST_F(HtmlViewTest, GroupedAppendsKeepTheirPlaceOutOfView) {
    // Many screens of lines, one of them wider than the view: the page has the same size and
    // every line the same place whether the lines went into groups or into the body, at the
    // end and after a scroll to the top and back (the groups out of view keep their size).
    QStringList fragments;
    for (int i = 0; i < 400; ++i) {
        // 300 letters without a break cannot wrap, so this line runs past the 400 pixel view and
        // makes the page's scroll width matter.
        fragments << (i == 100 ? u"<div>%1</div>"_s.arg(QString(300, u'w'))
                               : u"<div>line %1<br>two</div>"_s.arg(i));
    }
    // Lists the page's height and width, then the top of five sample lines. Adding scrollTop turns
    // positions in the view into positions in the page, and the selector skips the group elements,
    // so an index means the same line in both modes.
    const QString geometry =
        u"(function () {"
        u"  var s = document.scrollingElement, r = [s.scrollHeight, s.scrollWidth];"
        u"  [0, 1, 100, 200, 399].forEach(function (i) {"
        u"    r.push(document.querySelectorAll('body div:not([data-kal-group])')[i]"
        u"        .getBoundingClientRect().top + s.scrollTop); });"
        u"  return r.join(' '); })()"_s;
    // Measures three times: at the end, at the top and at the end again. A failed load returns an
    // empty list.
    const auto show = [&](bool grouped) {
        View().GroupAppends = grouped;
        QStringList seen;
        if (!LoadAndWait(View(), u"<body style=\"margin:0\"></body>"_s, Base())) return seen;
        for (const QString& fragment : fragments) View().AppendHtml(fragment);
        View().ScrollToEnd();
        seen << Eval(View(), geometry).toString();
        Eval(View(), u"document.scrollingElement.scrollTop = 0"_s);
        seen << Eval(View(), geometry).toString();
        View().ScrollToEnd();
        seen << Eval(View(), geometry).toString();
        return seen;
    };
    const QStringList plain = show(false);
    const QStringList grouped = show(true);
    // Restored before the assertion below, which would leave the test on failure.
    View().GroupAppends = false;
    // Rules out two failed loads comparing as equal, and makes the indexing below valid.
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(grouped.join(u" | "_s).toStdString(), plain.join(u" | "_s).toStdString());
    // Shows that the measurement does not depend on the scroll position, so a difference between
    // the modes comes from the layout.
    EXPECT_EQ(plain[0].toStdString(), plain[1].toStdString());
}

TEST_F(HtmlViewTest, ContextMenuSelectsAllAndCopies) {
    ASSERT_TRUE(LoadAndWait(View(), u"<body><p>hello 你好</p></body>"_s, Base()));
    // Text left from before could otherwise satisfy the clipboard check at the end.
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(View().CreateContextMenu());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), u"全选(Ctrl+A)"_s);
    EXPECT_EQ(actions[1]->text(), u"复制(Ctrl+C)"_s);
    // The page was just loaded and nothing in it is selected, so there is nothing to copy.
    EXPECT_FALSE(actions[1]->isEnabled());

    actions[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([] { return View().hasSelection(); }, kPageWaitMs));
    EXPECT_TRUE(View().selectedText().contains(u"hello 你好"_s));
    // A second menu is made because this part checks the state that Copy gets at creation, now
    // that a selection exists.
    std::unique_ptr<QMenu> again(View().CreateContextMenu());
    ASSERT_TRUE(again->actions()[1]->isEnabled());
    again->actions()[1]->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QGuiApplication::clipboard()->text().contains(u"hello 你好"_s); },
        kPageWaitMs));

    // A right click in the page brings up this menu, not the engine's own.
    QTest::mouseClick(View().focusProxy(), Qt::RightButton, {}, QPoint(20, 20));
    QMenu* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
        kPageWaitMs));
    ASSERT_EQ(shown->actions().size(), 2);
    EXPECT_EQ(shown->actions()[0]->text(), u"全选(Ctrl+A)"_s);
    // No popup may stay active, since the next test expects activePopupWidget() to be null.
    shown->close();
}

TEST_F(HtmlViewTest, AKeptMenuFollowsTheSelectionAndItsClearItemLeavesTheClearingToTheOwner) {
    ASSERT_TRUE(LoadAndWait(View(), u"<body><p>one</p></body>"_s, Base()));
    View().AppendHtml(u"<p>two</p>"_s);
    View().OfferClear = true;
    std::unique_ptr<QMenu> menu(View().CreateContextMenu());
    // Switched off at once: the menu keeps its third item, so the flag counts when the menu is
    // made.
    View().OfferClear = false;
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[2]->text(), u"清除(Ctrl+Q)"_s);

    // Copy is enabled by the selection at the time the menu shows, not when it was made.
    Eval(View(), u"window.getSelection().removeAllRanges()"_s);
    ASSERT_TRUE(QTest::qWaitFor([] { return !View().hasSelection(); }, kPageWaitMs));
    // Emitting the signal by hand makes the menu refresh its items without opening a popup.
    emit menu->aboutToShow();
    EXPECT_FALSE(actions[1]->isEnabled());
    actions[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([] { return View().hasSelection(); }, kPageWaitMs));
    emit menu->aboutToShow();
    EXPECT_TRUE(actions[1]->isEnabled());

    QSignalSpy clear(&View(), &HtmlView::ClearRequested);
    actions[2]->trigger();
    // The item only sends the signal; the body stays as it was until ClearBody is called.
    EXPECT_EQ(clear.count(), 1);
    EXPECT_EQ(Body(), u"<p>one</p><p>two</p>"_s);
    View().ClearBody();
    EXPECT_EQ(Body(), QString());
    View().AppendHtml(u"<p>three</p>"_s);
    EXPECT_EQ(Body(), u"<p>three</p>"_s);

    // A right click goes to the owner's hook instead of the view's menu.
    QPoint asked;
    View().OnContextMenu = [&](const QPoint& globalPos) { asked = globalPos; };
    QTest::mouseClick(View().focusProxy(), Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isNull(); }, kPageWaitMs));
    EXPECT_EQ(asked, View().mapToGlobal(QPoint(20, 20)));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The hook refers to a local variable of this test, so it must not stay on the shared view.
    View().OnContextMenu = nullptr;
}

TEST_F(HtmlViewTest, PageLargerThanTheEngineTakesWholeIsShownWhole) {
    // 921,600 characters of three UTF-8 bytes each become nine characters apiece when
    // percent-encoded, about 8.3 million in all.
    const QString filler(900 * 1024, QChar(0x5F20));  // well past 2 MB once percent-encoded
    const QString page =
        u"<html><head><title>big</title></head><body><p id=\"first\">first</p><p>"_s + filler +
        u"</p><p id=\"last\">last</p></body></html>"_s;
    ASSERT_TRUE(LoadAndWait(View(), page, Base()));
    EXPECT_EQ(Eval(View(), u"document.getElementById('last').textContent"_s).toString(), u"last"_s);
    // The 9 is "first" plus "last". Each filler character is one UTF-16 unit, so the script's
    // length and QString::size agree.
    EXPECT_EQ(Eval(View(), u"document.body.textContent.length"_s).toInt(), filler.size() + 9);
    EXPECT_EQ(Eval(View(), u"document.title"_s).toString(), u"big"_s);
}

TEST(HtmlViewStatic, OpensOnlyWebAddressesOutside) {
    html_test::UrlCatcher catcher;
    // Schemes that must be refused get the handler too, so an address let through by mistake is
    // recorded here and does not start a program on the desktop.
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript", "id", "mailto"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "Open");
    }
    const std::pair<QString, bool> cases[] = {
        {u"http://127.0.0.1/x"_s, true}, {u"https://127.0.0.1/y"_s, true},
        {u"HTTP://127.0.0.1/z"_s, true}, {u"file:///etc/passwd"_s, false},
        {u"ftp://127.0.0.1/"_s, false},  {u"javascript:alert(1)"_s, false},
        {u"id:10023:Bob"_s, false},      {u"mailto:a@b.c"_s, false},
        {u"http://"_s, false},           {u"link[12]"_s, false},
    };
    int opened = 0;
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(HtmlView::OpenExternally(QUrl(text)), expected) << text.toStdString();
        if (expected) ++opened;
        // The list grows over the loop, so a refused address must leave its size as it was; by the
        // end it holds 3.
        EXPECT_EQ(catcher.urls.size(), opened) << text.toStdString();
    }
    // The registration is process-wide, so it is undone before the catcher goes out of scope.
    for (const char* scheme : {"http", "https", "file", "ftp", "javascript", "id", "mailto"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

}  // namespace
}  // namespace kal

#include "HtmlViewTest.moc"
