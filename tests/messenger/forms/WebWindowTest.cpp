// The web-page window: pages of the servers run their own scripts, and only web addresses leave
// the program.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <optional>
#include <vector>

#include "SmallWindowsFixture.h"
#include "messenger/forms/frmShowWeb.h"

namespace kal {
namespace {

using test::SmallWindowsTest;
using Nav = QWebEnginePage::NavigationType;

class OpenedUrls {
public:
    OpenedUrls() {
        previous_ = WebLinks::SetOpener([this](const QUrl& url) { urls.push_back(url); });
    }
    ~OpenedUrls() { WebLinks::SetOpener(std::move(previous_)); }
    std::vector<QUrl> urls;

private:
    WebLinks::Opener previous_;
};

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
    OpenedUrls opened;
    EXPECT_TRUE(WebLinks::OpenOutside(QUrl("https://a.example/")));
    EXPECT_FALSE(WebLinks::OpenOutside(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(WebLinks::OpenOutside(QUrl("javascript:void(0)")));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl("https://a.example/"));
}

TEST_F(SmallWindowsTest, WebPageDecidesEachNavigation) {
    OpenedUrls opened;
    TWebWindowPage outside(TWebWindowPage::Links::OpenOutside);
    TWebWindowPage inside(TWebWindowPage::Links::StayInside);
    struct Case {
        TWebWindowPage* page;
        const char* url;
        Nav type;
        bool mainFrame;
        bool accepted;
        bool opened;
    };
    const Case cases[] = {
        // Link clicks of the web window go to the browser, web addresses only.
        {&outside, "https://a.example/", Nav::NavigationTypeLinkClicked, true, false, true},
        {&outside, "file:///etc/passwd", Nav::NavigationTypeLinkClicked, true, false, false},
        {&outside, "javascript:alert(1)", Nav::NavigationTypeLinkClicked, true, false, false},
        // The page's own loads, redirects and frames: web addresses only, in the window.
        {&outside, "https://a.example/", Nav::NavigationTypeTyped, true, true, false},
        {&outside, "http://a.example/r", Nav::NavigationTypeRedirect, true, true, false},
        {&outside, "file:///etc/passwd", Nav::NavigationTypeOther, true, false, false},
        {&outside, "http://b.example/f", Nav::NavigationTypeLinkClicked, false, true, false},
        {&outside, "file:///etc/passwd", Nav::NavigationTypeLinkClicked, false, false, false},
        {&outside, "about:blank", Nav::NavigationTypeOther, true, true, false},
        // The registration page keeps its links and forms.
        {&inside, "https://a.example/step2", Nav::NavigationTypeLinkClicked, true, true, false},
        {&inside, "https://a.example/post", Nav::NavigationTypeFormSubmitted, true, true, false},
        {&inside, "file:///etc/passwd", Nav::NavigationTypeLinkClicked, true, false, false},
    };
    for (const auto& c : cases) {
        const std::size_t before = opened.urls.size();
        EXPECT_EQ(c.page->Accept(QUrl(c.url), c.type, c.mainFrame), c.accepted) << c.url;
        EXPECT_EQ(opened.urls.size() > before, c.opened) << c.url;
    }
    EXPECT_FALSE(outside.settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    EXPECT_TRUE(outside.settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_FALSE(
        outside.settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
}

// A one-page web server on loopback.
class PageServer {
public:
    explicit PageServer(QByteArray html) : html_(std::move(html)) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n")) return;
                    s->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                        "Connection: close\r\nContent-Length: " +
                        QByteArray::number(html_.size()) + "\r\n\r\n" + html_);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }
    QUrl Url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()));
    }

private:
    QTcpServer server_;
    QByteArray html_;
};

TEST_F(SmallWindowsTest, WebWindowRunsThePageAndSendsOnlyWebLinksOutside) {
    OpenedUrls opened;
    PageServer server(R"(<html><head><title>公告</title></head><body>
        <a id="web" href="https://news.example/item?id=7">新闻</a>
        <a id="file" href="file:///etc/passwd">文件</a>
        <a id="mail" href="mailto:a@example.com">信</a>
        <a id="blank" target="_blank" href="http://other.example/new">新窗口</a>
        <script>document.body.setAttribute('data-ran', 'yes');</script>
        </body></html>)");
    QPointer<TfrmShowWeb> w = TfrmShowWeb::ShowWebPage(server.Url().toString());
    EXPECT_TRUE(w->windowTitle().isEmpty());
    QSignalSpy loaded(w->wb1, &QWebEngineView::loadFinished);
    ASSERT_TRUE(loaded.wait(15000));
    EXPECT_TRUE(loaded.takeFirst().at(0).toBool());

    auto run = [&](const QString& js) {
        // Shared with the callback, which may come after a time-out has ended this call.
        auto answer = std::make_shared<std::optional<QVariant>>();
        w->wb1->page()->runJavaScript(js, [answer](const QVariant& v) { *answer = v; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 5000)) << js.toStdString();
        return answer->value_or(QVariant());
    };
    EXPECT_EQ(run("document.body.getAttribute('data-ran')").toString(), QStringLiteral("yes"))
        << "the server's page runs its own scripts";
    EXPECT_EQ(
        run("typeof qt === 'undefined' || typeof qt.webChannelTransport === 'undefined'").toBool(),
        true)
        << "no bridge into the program";
    for (const char* id : {"file", "mail", "web", "blank"}) {
        run(QStringLiteral("document.getElementById('%1').click(); 1")
                .arg(QString::fromLatin1(id)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.urls.size() >= 2; }, 5000));
    QTest::qWait(300);
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[0], QUrl("https://news.example/item?id=7"));
    EXPECT_EQ(opened.urls[1], QUrl("http://other.example/new"));
    EXPECT_EQ(w->wb1->url(), server.Url()) << "the window stays on its page";
}

TEST_F(SmallWindowsTest, WebWindowWithoutAWebAddressStaysBlank) {
    TfrmShowWeb* w = TfrmShowWeb::ShowWebPage(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(w->wb1->url(), QUrl("about:blank"));
}

}  // namespace
}  // namespace kal
