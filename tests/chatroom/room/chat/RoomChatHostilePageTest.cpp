// Hostile chat texts in a live room message pane (a real page on the web engine): nothing a
// member writes runs, loads from outside or passes for one of our links, and a click on what is
// left does only what a genuine line's would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/html/HtmlView.h"
#include "support/OpenedUrls.h"
#include "support/WaitFor.h"

namespace kal::room {
namespace {

using kal::test::kPageWaitMs;

// Runs a script in the isolated world of the pane's page and waits for its result.
QVariant Eval(TKalRoomChatEdit& pane, const QString& js) {
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    pane.View()->RunInPage(js, [result](const QVariant& value) { *result = {true, value}; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->first; }, kPageWaitMs)) << js.toStdString();
    return result->second;
}

QJsonArray EvalArray(TKalRoomChatEdit& pane, const QString& js) {
    return QJsonDocument::fromJson(Eval(pane, "JSON.stringify(" + js + ")").toString().toUtf8())
        .array();
}

// The hostile chat texts of a room's chat packets, as the pane gets them.
const char* const kHostile[] = {
    R"~(<script>document.body.setAttribute('data-pwned','script')</script>script-line)~",
    R"~(<img id="bad" src="nope.gif" onerror="document.body.setAttribute('data-pwned','onerror')">onerror-line)~",
    R"~(<a href="javascript:document.body.setAttribute('data-pwned','js')">js-link</a>)~",
    R"~(<span style="background:url(http://127.0.0.1:9/x.png); color:#0000ff">url-style</span>)~",
    R"~(<a href="link[12]">fake-user</a> link[RoomID:205] <a href="link[RoomID:205]">fake-room</a>)~",
    R"~(<a href="link[PlayFlash:0]">fake-flash</a> <a href="about:link[RoomID:7]">fake-about</a>)~",
    R"~(<a href="http://example.com/x/link[RoomID:5]">web-room</a>)~",
    R"~(<iframe src="javascript:1"></iframe><object data="x.swf"></object><style>body{color:red}</style>tags-line)~",
};

// One pane for the suite: starting the engine is the slow part.
class RoomChatHostilePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pictures_ = new QTemporaryDir;
        const QDir dir(pictures_->path());
        dir.mkpath("Face");
        dir.mkpath("Head");
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(dir.filePath("Face/smile.gif"), "PNG");
        picture.save(dir.filePath("Head/a.gif"), "PNG");
        QFile css(dir.filePath("Style.css"));
        css.open(QIODevice::WriteOnly);
        css.write("a { display: inline-block; min-width: 60px; min-height: 18px; }\n");
        css.close();
        pane_ = new TKalRoomChatEdit;
        pane_->ResourcePath = pictures_->path() + "/";
        pane_->EnableScrollbar = true;
        pane_->SetLineLimits(30, 200);
        pane_->MyUserID = 100;
        pane_->resize(700, 600);
        pane_->show();
        pane_->Prepare();
    }

    static void TearDownTestSuite() {
        delete pane_;
        pane_ = nullptr;
        delete pictures_;
        pictures_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitFor([] { return pane_->HasDocument(); }, kPageWaitMs));
        TKalRoomChatEdit& pane = *pane_;
        pane.OnClickInRoom = [this](std::int32_t id) { rooms.push_back(id); };
        pane.OnClickPlayFlash = [this](std::int32_t id) { flashes.push_back(id); };
        pane.OnSelectUser = [this](QObject*, std::int32_t id) { selected.push_back(id); };
        pane.ClearAll();
        pane.LineCount = 0;
        const QString head = pictures_->path() + "/Head/a.gif";
        TChatFont font;
        font.Name = R"~(宋体" onmouseover="document.body.setAttribute('data-pwned','font')" x=")~";
        for (const char* text : kHostile) {
            pane.AddChat(12, "甲<b>", 0, "大家", false, font, QString::fromUtf8(text), "12:00",
                         head, head);
        }
        pane.AddChat(13, "乙", 100, "我", true, TChatFont{},
                     "<IMG src=\"" + pane.ResourcePath + "Face/smile.gif\">face-line", "12:01",
                     head, head);
    }

    void TearDown() override {
        pane_->UserMenu->hide();
        pane_->OnClickInRoom = nullptr;
        pane_->OnClickPlayFlash = nullptr;
        pane_->OnSelectUser = nullptr;
    }

    // A point on the first run of `text` in the page (on the text itself: its element may wrap
    // over several lines, and its box then covers other links), in the view's coordinates.
    static QPoint CentreOf(const QString& text) {
        const QString js =
            QStringLiteral(
                "JSON.stringify((() => { const w = document.createTreeWalker(document.body, "
                "NodeFilter.SHOW_TEXT); let t; while ((t = w.nextNode()) && "
                "!t.textContent.includes(%1)); if (!t) return null; "
                "t.parentElement.scrollIntoView(); const r = document.createRange(); "
                "const at = t.textContent.indexOf(%1); r.setStart(t, at); "
                "r.setEnd(t, at + %1.length); return r.getClientRects()[0]; })())")
                .arg(QString::fromUtf8(
                         QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1));
        const QJsonObject rect =
            QJsonDocument::fromJson(Eval(*pane_, js).toString().toUtf8()).object();
        EXPECT_FALSE(rect.isEmpty()) << text.toStdString();
        return QPoint(rect["x"].toDouble() + std::min(rect["width"].toDouble() / 2, 10.0),
                      rect["y"].toDouble() + rect["height"].toDouble() / 2);
    }

    static void Click(const QString& text) {
        const QPoint at = CentreOf(text);
        QTest::mouseClick(pane_->View()->focusProxy(), Qt::LeftButton, {}, at);
    }

    static inline TKalRoomChatEdit* pane_ = nullptr;
    static inline QTemporaryDir* pictures_ = nullptr;
    std::vector<std::int32_t> rooms, flashes, selected;
    kal::test::OpenedUrls opened;
};

TEST_F(RoomChatHostilePage, NothingAMemberWroteRunsOrLoadsFromOutside) {
    // Every line is in the page (the face line last) before anything is looked at.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return Eval(*pane_, "document.body.textContent.includes('face-line')").toBool(); },
        kPageWaitMs));
    const QJsonObject page =
        QJsonDocument::fromJson(
            Eval(*pane_,
                 "JSON.stringify({pwned: document.body.getAttribute('data-pwned'),"
                 " active: document.querySelectorAll('body script, body iframe, body object, "
                 "body embed, body style').length,"
                 " handlers: [...document.querySelectorAll('*')].filter(e => [...e.attributes]"
                 ".some(a => a.name.startsWith('on'))).length,"
                 " urls: [...document.querySelectorAll('body [style]')].filter(e => "
                 "e.getAttribute('style').includes('url(')).length,"
                 " fonts: [...document.querySelectorAll('font')].map(f => "
                 "f.getAttributeNames().join()),"
                 " images: [...document.images].map(i => i.src)})")
                .toString()
                .toUtf8())
            .object();
    EXPECT_TRUE(page["pwned"].isNull()) << page["pwned"].toString().toStdString();
    EXPECT_EQ(page["active"].toInt(), 0);
    EXPECT_EQ(page["handlers"].toInt(), 0);
    EXPECT_EQ(page["urls"].toInt(), 0);
    // The font name with a quote stays inside the style's value: the tag has no other attribute.
    ASSERT_EQ(page["fonts"].toArray().size(), static_cast<int>(std::size(kHostile)) + 1);
    for (const QJsonValue font : page["fonts"].toArray()) EXPECT_EQ(font.toString(), "style");
    // Every picture, as the page resolves it, is a file of the picture folder.
    const QString folder = QUrl::fromLocalFile(pane_->ResourcePath).toString();
    for (const QJsonValue src : page["images"].toArray()) {
        EXPECT_TRUE(src.toString().startsWith(folder)) << src.toString().toStdString();
    }
    EXPECT_TRUE(page["images"].toArray().contains(folder + "Face/smile.gif"));
}

TEST_F(RoomChatHostilePage, OnlyOurNamesAndWebAddressesAreLinks) {
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return Eval(*pane_, "document.body.textContent.includes('face-line')").toBool(); },
        kPageWaitMs));
    const QJsonArray hrefs =
        EvalArray(*pane_, "[...document.querySelectorAll('a')].map(a => a.getAttribute('href'))");
    QStringList ours, web;
    for (const QJsonValue href : hrefs) {
        (href.toString().startsWith("link[") ? ours : web) << href.toString();
    }
    // Each chat line: the sender's and the target's name.
    QStringList expected;
    for (std::size_t i = 0; i < std::size(kHostile); ++i)
        expected << "link[12]"
                 << "link[0]";
    expected << "link[13]"
             << "link[100]";
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(web, QStringList{"http://example.com/x/link[RoomID:5]"});
}

TEST_F(RoomChatHostilePage, AClickOnWhatIsLeftDoesOnlyWhatAGenuineLinesWould) {
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return Eval(*pane_, "document.body.textContent.includes('face-line')").toBool(); },
        kPageWaitMs));
    // The fake links are text now: clicking them does nothing. A genuine name clicked after
    // them shows that their clicks have been through.
    for (const char* fake :
         {"fake-user", "fake-room", "fake-flash", "fake-about", "js-link", "link[RoomID:205]"}) {
        Click(fake);
    }
    Click("乙[13]");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selected.empty(); }, kPageWaitMs));
    EXPECT_EQ(selected, std::vector<std::int32_t>{13});
    EXPECT_TRUE(pane_->UserMenu->isVisible());
    pane_->UserMenu->hide();
    EXPECT_TRUE(rooms.empty());
    EXPECT_TRUE(flashes.empty());
    EXPECT_TRUE(opened.urls.empty());

    // A member's web address dressed as a room link opens outside, as a web link does, and
    // enters no room.
    Click("web-room");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.urls.empty(); }, kPageWaitMs));
    EXPECT_EQ(opened.urls.front(), QUrl("http://example.com/x/link[RoomID:5]"));
    EXPECT_TRUE(rooms.empty());
    EXPECT_EQ(selected.size(), 1u);
}

}  // namespace
}  // namespace kal::room
