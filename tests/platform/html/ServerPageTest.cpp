// HtmlView's server-page form: pages of the configured servers run their own scripts, have no
// bridge into the program, load only from the web, and hand the owner the targets it claims.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <memory>
#include <optional>
#include <vector>

#include "peers/HttpResponder.h"
#include "platform/html/HtmlView.h"
#include "platform/html/WebLinks.h"
#include "support/OpenedUrls.h"
#include "support/PageScript.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::CentreOf;
using test::Eval;
using test::kPageWaitMs;
using test::OpenedUrls;

using namespace Qt::StringLiterals;
using Nav = QWebEnginePage::NavigationType;
using test::HttpResponder;

TEST(WebLinks, OnlyHttpAndHttpsAreWebAddresses) {
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"http://a.example/", true},
        {"https://a.example/x?y", true},
        {"HTTPS://A.EXAMPLE", true},
        {"http://127.0.0.1:8080/p", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:a@example.com", false},
        {"ftp://a.example/", false},
        {"data:text/html,<b>x</b>", false},
        {"about:blank", false},
        {"http://", false},
        {"a.example/x", false},
        {"", false},
        {"kalroomid:1,2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebLinks::IsWebUrl(QUrl(QString::fromUtf8(c.url))), c.web) << c.url;
    }
}

TEST(WebLinks, OpenOutsideHandsOnlyWebAddressesToTheBrowser) {
    // Has to exist before the first call, since it records what would otherwise go to the
    // desktop's browser.
    OpenedUrls opened;
    EXPECT_TRUE(WebLinks::OpenOutside(QUrl("https://a.example/")));
    EXPECT_FALSE(WebLinks::OpenOutside(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(WebLinks::OpenOutside(QUrl("javascript:void(0)")));
    // The panes' way out is the same one.
    EXPECT_TRUE(HtmlView::OpenExternally(QUrl("http://b.example/")));
    // Two of the four calls were accepted. The assertion stops the test before an index could run
    // past the end of a shorter list.
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl("https://a.example/"));
    EXPECT_EQ(opened.urls[1], QUrl("http://b.example/"));
}

// Puts each navigation straight to AcceptServerNavigation without loading a page, so the outcome
// depends only on the address, the kind of navigation, the frame and the view's link mode.
TEST(ServerPage, DecidesEachNavigation) {
    OpenedUrls opened;
    HtmlView outside(HtmlView::ServerLinks::OpenOutside, nullptr);
    HtmlView inside(HtmlView::ServerLinks::StayInside, nullptr);
    // Claims an address that starts with either scheme or has a vertical bar anywhere in it. Only
    // this view claims targets, and only this view is spied on.
    inside.ClaimTargets(u"^(kalroomid|delroomid):|\\|"_s);
    QSignalSpy claimed(&inside, &HtmlView::LinkClicked);
    // One navigation and its outcome: accepted means the view loads the address, opened means the
    // browser gets it. No row has both, and a claimed or refused address has neither.
    struct Case {
        HtmlView* view;
        const char* url;
        Nav type;
        // Matters for the view that opens links outside: the same click on a web link goes to the
        // browser from the main frame but loads in place within a subframe.
        bool mainFrame;
        bool accepted;
        bool opened;
        const char* claimed;  // what the owner is told, if anything
    };
    const Case cases[] = {
        // Link clicks of the web window go to the browser, web addresses only.
        {&outside, "https://a.example/", Nav::NavigationTypeLinkClicked, true, false, true,
         nullptr},
        {&outside, "file:///etc/passwd", Nav::NavigationTypeLinkClicked, true, false, false,
         nullptr},
        {&outside, "javascript:alert(1)", Nav::NavigationTypeLinkClicked, true, false, false,
         nullptr},
        // The page's own loads, redirects and frames: web addresses only, in the view.
        {&outside, "https://a.example/", Nav::NavigationTypeTyped, true, true, false, nullptr},
        {&outside, "http://a.example/r", Nav::NavigationTypeRedirect, true, true, false, nullptr},
        {&outside, "file:///etc/passwd", Nav::NavigationTypeOther, true, false, false, nullptr},
        {&outside, "http://b.example/f", Nav::NavigationTypeLinkClicked, false, true, false,
         nullptr},
        {&outside, "file:///etc/passwd", Nav::NavigationTypeLinkClicked, false, false, false,
         nullptr},
        {&outside, "about:blank", Nav::NavigationTypeOther, true, true, false, nullptr},
        // Pages whose links stay inside keep their links and forms.
        {&inside, "https://a.example/step2", Nav::NavigationTypeLinkClicked, true, true, false,
         nullptr},
        {&inside, "https://a.example/post", Nav::NavigationTypeFormSubmitted, true, true, false,
         nullptr},
        {&inside, "file:///etc/passwd", Nav::NavigationTypeLinkClicked, true, false, false,
         nullptr},
        // Claimed targets are the owner's, whoever started them, and never load.
        {&inside, "kalroomid:1001,0", Nav::NavigationTypeLinkClicked, true, false, false,
         "kalroomid:1001,0"},
        // (An address's scheme comes in lower case.)
        {&inside, "DelRoomID:7", Nav::NavigationTypeOther, true, false, false, "delroomid:7"},
        {&inside, "http://a.example/m%7C12", Nav::NavigationTypeOther, true, false, false,
         "http://a.example/m|12"},
    };
    for (const auto& c : cases) {
        // The record of opened addresses keeps growing over the rows, so each row compares with
        // the size it started from.
        const std::size_t before = opened.urls.size();
        claimed.clear();
        EXPECT_EQ(c.view->AcceptServerNavigation(QUrl(c.url), c.type, c.mainFrame), c.accepted)
            << c.url;
        EXPECT_EQ(opened.urls.size() > before, c.opened) << c.url;
        // Rows without a claim must stay silent, too. A mismatch ends the test, so claimed.at(0)
        // is not reached on an empty spy.
        ASSERT_EQ(claimed.count(), c.claimed ? 1 : 0) << c.url;
        if (c.claimed) {
            // The last row shows that an encoded bar is claimed as well: %7C is matched and
            // reported in its decoded form.
            EXPECT_EQ(claimed.at(0).at(0).toString(), QString::fromUtf8(c.claimed));
        }
    }
    // Server pages may run scripts, unlike the pages given to LoadPage, but get no plugins, and
    // local content gets no access to file addresses.
    QWebEngineSettings* settings = outside.page()->settings();
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::PluginsEnabled));
    EXPECT_TRUE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
}

TEST(ServerPage, RunsThePageAndReportsClaimedLinksAsWritten) {
    HttpResponder web;
    // The four links are 40 pixels high and stacked from the top, 160 in all, so each can be
    // clicked in a 300 pixel view without scrolling. The script stores the type of the name qt,
    // which is "undefined" when no such object exists; if it had not run, the attribute would be
    // missing.
    web.Serve(u"/hall.html"_s, "text/html; charset=utf-8", R"(<html><body style="margin:0">
        <a id="room" href="KalRoomID:1001,2" style="display:block;height:40px">房间</a>
        <a id="flash" href="http://0012|x" style="display:block;height:40px">魔法</a>
        <a id="file" href="file:///etc/passwd" style="display:block;height:40px">文件</a>
        <a id="next" href="/next.html" style="display:block;height:40px">下一页</a>
        <img src="file:///etc/hostname" id="local">
        <script>document.body.setAttribute('data-ran', typeof qt);</script>
        </body></html>)");
    web.Serve(u"/next.html"_s, "text/html", "<html><body>next</body></html>");
    HtmlView view(HtmlView::ServerLinks::StayInside, nullptr);
    view.resize(400, 300);
    // The pattern is in lower case while the page writes KalRoomID, so the match must ignore case;
    // the owner still gets the spelling of the href.
    view.ClaimTargets(u"^kalroomid:|\\|"_s);
    view.show();
    QSignalSpy claimed(&view, &HtmlView::LinkClicked);
    view.LoadUrl(web.Url(u"/hall.html"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.IsLoaded(); }, kPageWaitMs));
    // The page's script ran, and saw no bridge.
    EXPECT_EQ(Eval(view, u"document.body.getAttribute('data-ran')"_s).toString(), u"undefined"_s);
    // No local file reaches the page.
    EXPECT_EQ(Eval(view, u"document.getElementById('local').naturalWidth"_s).toInt(), 0);

    // Clicked in page order, so the two claims arrive in that order. The file link matches no
    // claim and is no web address, so it should cause neither a signal nor a load.
    for (const char* id : {"room", "flash", "file"}) {
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {},
                          CentreOf(view, QString::fromLatin1(id)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return claimed.count() >= 2; }, kPageWaitMs));
    EXPECT_EQ(claimed.at(0).at(0).toString(), u"KalRoomID:1001,2"_s);
    EXPECT_EQ(claimed.at(1).at(0).toString(), u"http://0012|x"_s);
    // This click comes last on purpose: once its page has arrived, the earlier file click has had
    // its turn, and a count still at 2 shows that it was not reported.
    QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, CentreOf(view, u"next"_s));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.url() == web.Url(u"/next.html"_s); }, kPageWaitMs));
    EXPECT_EQ(claimed.count(), 2) << "the file link went nowhere";
    // A single request means that the claimed clicks did not make the view load the page again.
    EXPECT_EQ(web.RequestsFor(u"/hall.html"_s), 1);
}

TEST(ServerPage, OnlyWebAddressesLoad) {
    HtmlView view(HtmlView::ServerLinks::StayInside, nullptr);
    view.LoadUrl(QUrl(u"file:///etc/passwd"_s));
    // Checked without waiting: the file address is turned down inside LoadUrl, which leaves the
    // view on the blank page.
    EXPECT_EQ(view.url(), QUrl(u"about:blank"_s));
}

}  // namespace
}  // namespace kal
