/*
 * Checks the pane that announces gifts on a web page, mostly by asking the live page what it
 * holds. The fixture sets the pane up over a temporary picture folder; a test then calls ShowGift
 * and sends scripts through Eval, which waits for each answer. The tests cover replacing, pictures
 * that may not be shown, and names that look like markup. The last one needs no page and reads the
 * base document as text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "chatroom/room/chat/kalWBMemo.h"
#include "platform/html/HtmlView.h"
#include "support/WaitFor.h"

namespace kal::room {
namespace {

using kal::test::kPageWaitMs;

// Runs a script in the pane's page and waits for its result.
QVariant Eval(TkalWBMemo& pane, const QString& js) {
    // Shared with the callback, so an answer that comes after the wait has given up still has
    // somewhere to go. The flag tells an answer from none, since a script may well return an
    // invalid value. On a timeout the caller gets an invalid QVariant, which reads as 0 or an
    // empty string, but the check below has already failed the test.
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    pane.View()->RunInPage(js, [result](const QVariant& value) { *result = {true, value}; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->first; }, kPageWaitMs)) << js.toStdString();
    return result->second;
}

// A picture folder with Gift30/rose.gif.
class ChequePane : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        QDir(folder_.path()).mkpath("Gift30");
        QImage picture(30, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // PNG data under a .gif name, as Qt has no GIF writer.
        ASSERT_TRUE(picture.save(Gift("rose.gif"), "PNG"));
        pane_.resize(440, 50);
        pane_.Setup(Folder(), QString(), false, "E8F0FF");
    }
    // QTemporaryDir gives its path without a closing slash, so one is added here.
    QString Folder() const { return folder_.path() + "/"; }
    QString Gift(const QString& name) const { return folder_.filePath("Gift30/" + name); }
    QString Body() { return Eval(pane_, "document.body.innerHTML").toString(); }

    QTemporaryDir folder_;
    TkalWBMemo pane_;
};

TEST_F(ChequePane, EachAnnouncementReplacesTheOneBefore) {
    pane_.ShowGift(1001, 1002, "阿花", "小明", "玫瑰", "12:30:05", Gift("rose.gif"));
    pane_.ShowGift(2001, 2002, "大熊", "小美", "钻戒", "12:31:00", Gift("rose.gif"));
    // Two gifts were shown, so a pane that appended would give 2.
    EXPECT_EQ(Eval(pane_, "document.querySelectorAll('marquee').length").toInt(), 1);
    EXPECT_EQ(Eval(pane_, "document.body.innerText.trim()").toString(),
              QStringLiteral("大熊[2001] 送给 小美[2002] 一张 钻戒[12:31:00]"));
    EXPECT_EQ(Eval(pane_, "document.images.length").toInt(), 1);
    EXPECT_TRUE(Eval(pane_, "document.images[0].getAttribute('src')")
                    .toString()
                    .endsWith("/Gift30/rose.gif"));
    // The colour handed to Setup without a # reached the page: E8 is 232, F0 is 240, FF is 255.
    EXPECT_EQ(Eval(pane_, "getComputedStyle(document.body).backgroundColor").toString(),
              QStringLiteral("rgb(232, 240, 255)"));
}

TEST_F(ChequePane, AMissingOrOutsidePictureLeavesItsCellEmpty) {
    QTemporaryDir elsewhere;
    QImage picture(30, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(elsewhere.filePath("x.gif"), "PNG"));
    // In turn: a file that is not in the folder, a path that begins in the folder but climbs out
    // with "..", a picture that exists but lies elsewhere, and no path at all.
    for (const QString& file : {Gift("missing.gif"), Gift("../../" + elsewhere.path() + "/x.gif"),
                                elsewhere.filePath("x.gif"), QString()}) {
        pane_.ShowGift(1, 2, "a", "b", "c", "t", file);
        EXPECT_EQ(Eval(pane_, "document.images.length").toInt(), 0) << file.toStdString();
        // Both cells remain, so the text keeps its place beside the empty one.
        EXPECT_EQ(Eval(pane_, "document.querySelectorAll('td').length").toInt(), 2);
    }
}

TEST_F(ChequePane, NamesAndTextsStayText) {
    // Each text would show a different slip: tags would become elements, the leading quote and
    // bracket would close an attribute, "%1" would be filled by a later QString::arg, and "&amp;"
    // would shrink to "&" if not escaped.
    pane_.ShowGift(1, 2, "<img src=x onerror=alert(1)>", "<script>document.title='x'</script>",
                   "\"><b>玫瑰</b>", "%1&amp;", Gift("rose.gif"));
    EXPECT_EQ(Eval(pane_, "document.querySelectorAll('script,b').length").toInt(), 0);
    // The one image is the rose; a second would have come from the sender's name.
    EXPECT_EQ(Eval(pane_, "document.images.length").toInt(), 1);
    EXPECT_EQ(
        Eval(pane_, "document.body.innerText.trim()").toString(),
        QStringLiteral("<img src=x onerror=alert(1)>[1] 送给 "
                       "<script>document.title='x'</script>[2] 一张 \"><b>玫瑰</b>[%1&amp;]"));
}

TEST_F(ChequePane, ClearEmptiesTheBody) {
    pane_.ShowGift(1, 2, "a", "b", "c", "t", QString());
    pane_.Clear();
    EXPECT_EQ(Body(), QString());
}

TEST(ChequePaneDocument, APicturePaneNeverScrollsButKeepsItsWordBreaking) {
    // Each row gives the three arguments of BaseDocument, then texts the result must and must not
    // contain. A colour works with or without its #. In the third row scrolling is asked for
    // together with an image: word-break still follows the scroll flag, while the image brings its
    // own "overflow-Y: hidden".
    const struct {
        QString image;
        bool scroll;
        QString colour;
        QStringList present, absent;
    } cases[] = {
        {"",
         true,
         "FFFFFF",
         {"background-color:#FFFFFF;", "overflow-Y: auto", "word-break"},
         {"url("}},
        {"",
         false,
         "#00ff00",
         {"background-color:#00ff00;", "overflow-Y: hidden", "<BODY >"},
         {"word-break", "url("}},
        {"/p/bk.jpg",
         true,
         "FFFFFF",
         {"overflow-Y: auto", "overflow-Y: hidden; background: url(\"file:///p/bk.jpg\")",
          "#F1F7FC", "word-break:break-all"},
         {}},
        // Not a colour: left out rather than written into the style.
        {"", false, "red;}</STYLE><script>", {"overflow-Y: hidden"}, {"script", "red"}},
    };
    for (const auto& c : cases) {
        const QString document = TkalWBMemo::BaseDocument(c.image, c.scroll, c.colour);
        for (const QString& text : c.present) {
            EXPECT_TRUE(document.contains(text))
                << text.toStdString() << " in " << document.toStdString();
        }
        // These catch leftovers, such as a "url(" when no image was given or any piece of the
        // rejected colour.
        for (const QString& text : c.absent) {
            EXPECT_FALSE(document.contains(text))
                << text.toStdString() << " in " << document.toStdString();
        }
    }
}

}  // namespace
}  // namespace kal::room
