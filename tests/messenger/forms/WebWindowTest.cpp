// The web-page window: pages of the servers run their own scripts, and only web addresses leave
// the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <optional>
#include <vector>

#include "SmallWindowsFixture.h"
#include "messenger/forms/frmShowWeb.h"
#include "messenger/forms/frmUserRegister.h"
#include "peers/HttpResponder.h"
#include "support/OpenedUrls.h"
#include "support/XvfbChild.h"

namespace kal {
namespace {

using test::OpenedUrls;
using test::SmallWindowsTest;

// Runs the web-page window on a real web engine to see which addresses it loads, which it hands
// outside and what it says when it loads nothing. The first test serves a page locally, waits for
// it to load, then asks the page questions and clicks its links by script, while OpenedUrls
// collects what leaves the program. The second gives the window a file address, which must end in
// a message. The last takes a picture of the registration window under a real X server, by
// starting itself again as a child process.
TEST_F(SmallWindowsTest, WebWindowRunsThePageAndSendsOnlyWebLinksOutside) {
    OpenedUrls opened;
    test::HttpResponder server;
    server.Serve(QStringLiteral("/"), "text/html; charset=utf-8",
                 R"(<html><head><title>公告</title></head><body>
        <a id="web" href="https://news.example/item?id=7">新闻</a>
        <a id="file" href="file:///etc/passwd">文件</a>
        <a id="mail" href="mailto:a@example.com">信</a>
        <a id="blank" target="_blank" href="http://other.example/new">新窗口</a>
        <script>document.body.setAttribute('data-ran', 'yes');</script>
        </body></html>)");
    QPointer<TfrmShowWeb> w = TfrmShowWeb::ShowWebPage(server.Url(QStringLiteral("/")).toString());
    EXPECT_TRUE(w->windowTitle().isEmpty());
    // The load goes on through the event loop, which does not run between ShowWebPage and this
    // line, so the spy is in place before the signal can come.
    QSignalSpy loaded(w->wb1->page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(loaded.wait(15000));
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());

    // Makes the asynchronous script call look like a plain one: start it, run the event loop until
    // the callback has stored a value, then return it. After five seconds without an answer the
    // test is marked failed and an empty value is returned.
    auto run = [&](const QString& js) {
        // Shared with the callback, which may come after a time-out has ended this call.
        auto answer = std::make_shared<std::optional<QVariant>>();
        w->wb1->page()->runJavaScript(js, [answer](const QVariant& v) { *answer = v; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 5000)) << js.toStdString();
        return answer->value_or(QVariant());
    };
    EXPECT_EQ(run("document.body.getAttribute('data-ran')").toString(), QStringLiteral("yes"))
        << "the server's page runs its own scripts";
    // Qt's web channel would give the page an object of this name to talk to the program, so its
    // absence is what counts.
    EXPECT_EQ(
        run("typeof qt === 'undefined' || typeof qt.webChannelTransport === 'undefined'").toBool(),
        true)
        << "no bridge into the program";
    // The two links that must go nowhere are clicked first. If one of them did leave the program,
    // it would come before the web links and upset both the count and the order checked below. The
    // closing 1 gives each script a plain result.
    for (const char* id : {"file", "mail", "web", "blank"}) {
        run(QStringLiteral("document.getElementById('%1').click(); 1")
                .arg(QString::fromLatin1(id)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.urls.size() >= 2; }, 5000));
    // Two addresses have arrived by now; the extra wait gives an unwanted third one time to show
    // up before the exact count.
    QTest::qWait(300);
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl("https://news.example/item?id=7"));
    EXPECT_EQ(opened.urls[1], QUrl("http://other.example/new"));
    EXPECT_EQ(w->wb1->url(), server.Url(QStringLiteral("/"))) << "the window stays on its page";
}

// An address that is no web address is not loaded; the window says why it shows no page.
TEST_F(SmallWindowsTest, WebWindowWithoutAWebAddressSaysSoAndLoadsNothing) {
    TfrmShowWeb* w = TfrmShowWeb::ShowWebPage(QStringLiteral("file:///etc/passwd"));
    const QString shown = QStringLiteral("无法打开网页：file:///etc/passwd");
    EXPECT_TRUE(test::PaneTextOnce(w->wb1, shown).contains(shown));
    EXPECT_NE(w->wb1->url().scheme(), QStringLiteral("file"));
}

// A picture of the registration window whose page cannot be reached, on a real X server:
// build/screenshots/chatkal-register-unreachable.png.
TEST_F(SmallWindowsTest, ScreenshotOfARegistrationPageThatCannotBeReached) {
    constexpr const char* kChild = "KAL_REGISTER_SCREENSHOT_CHILD";
    const QString picture = test::ScreenshotDir() + "/chatkal-register-unreachable.png";
    // One test body serves two processes. The outer one starts this test again under Xvfb and
    // checks the outcome; the inner one, recognised by kChild, passes over this block and takes
    // the picture.
    if (!test::IsXvfbChild(kChild)) {
        QDir().mkpath(test::ScreenshotDir());
        // A picture left by an earlier run would make the check below pass even if the child had
        // saved nothing.
        QFile::remove(picture);
        // The child is told which test to run by its full name, so renaming the suite or the test
        // means changing this text too.
        const auto child = test::RunUnderXvfb(
            kChild, "SmallWindowsTest.ScreenshotOfARegistrationPageThatCannotBeReached");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        EXPECT_FALSE(QImage(picture).isNull()) << child->output;
        return;
    }
    TfrmUserRegister* w = TfrmUserRegister::ShowUserRegister(QStringLiteral("http://127.0.0.1:1/"));
    w->move(20, 20);
    const QString shown = QStringLiteral("无法打开网页：http://127.0.0.1:1/");
    // The message must be on the page before the picture is taken, or the shot would show a window
    // still loading.
    ASSERT_TRUE(test::PaneTextOnce(w->WBRegister, shown).contains(shown));
    QTest::qWait(1000);  // the engine paints the page once
    ASSERT_TRUE(w->grab().save(picture, "PNG"));
}

}  // namespace
}  // namespace kal
