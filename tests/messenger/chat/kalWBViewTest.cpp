/*
 * Checks the transcript view by writing to it and then asking its page, through scripts, what it
 * really holds. One view is shared by the tests, so the set-up resets its callback, scroll flag
 * and page before each of them. Message text goes through a filter before it enters the page,
 * while AddHtml and AppendHtml take the program's own markup with its action links; the tests
 * cover both ways in, and kAudit lists whatever in the body breaks the filter's rules. Much of the
 * page's work happens later than the call that caused it, which is why many checks poll with
 * qWaitFor.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "ChatTestSupport.h"
#include "messenger/chat/ChatHtml.h"
#include "messenger/chat/kalWBView.h"

namespace kal {
namespace chat_test {

// Takes the place of the desktop's browser: QDesktopServices calls Open by its name for a scheme
// registered to it. That lookup needs the meta-object, hence Q_OBJECT and the moc include at the
// end. A test has to unregister its schemes before its catcher goes out of scope.
class ViewUrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void Open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

}  // namespace chat_test

namespace {

using namespace Qt::StringLiterals;
using chat_test::ClickScript;
using chat_test::Eval;
using chat_test::kOwnId;
using chat_test::kWaitMs;

// The message and notice blocks, in order (the view groups them, GroupAppends).
const QString kBlocks = u"document.querySelectorAll('body > [data-kal-group] > div')"_s;

// Everything in the body is on the allow-list (or one of the view's own DIVs: a group right in
// the body, a message or notice block right in a group), has no handler, links only to the web and
// shows pictures only from the picture folder (wherever their address resolves); no script of the
// page has run.
const QString kAudit =
    uR"JS((function (pictures) {
  var allowed = {FONT: 1, SPAN: 1, B: 1, I: 1, U: 1, BR: 1, P: 1, IMG: 1, A: 1};
  var bad = [];
  document.body.querySelectorAll('*').forEach(function (e) {
    function group(n) { return n && n.parentElement === document.body && n.hasAttribute('data-kal-group'); }
    var block = e.tagName === 'DIV' && (group(e) || group(e.parentElement));
    if (!allowed[e.tagName] && !block) bad.push('tag ' + e.tagName);
    for (var i = 0; i < e.attributes.length; ++i) {
      if (/^on/i.test(e.attributes[i].name)) bad.push('handler ' + e.attributes[i].name);
    }
    if (e.tagName === 'A' && e.hasAttribute('href') && !/^https?:\/\//i.test(e.getAttribute('href')))
      bad.push('href ' + e.getAttribute('href'));
    if (e.tagName === 'IMG' && e.src.indexOf(pictures) !== 0) bad.push('src ' + e.src);
  });
  if (document.title === 'pwned' || document.body.hasAttribute('data-pwned')) bad.push('script ran');
  return bad.join(' | ');
})(%1))JS"_s;

// The view and the picture folder are static and outlive a single test, so whatever a test changes
// on the view has to be undone in SetUp.
class TkalWBViewTest : public chat_test::TranscriptSuite {
protected:
    void SetUp() override {
        // A handler left by an earlier test would hold references to locals of that test, which no
        // longer exist.
        View().OnSelectUser = nullptr;
        // The AppendHtml test switches this off and does not switch it back.
        View().EnableScroll = true;
        Fresh(true);
    }

    static TkalWBView& View() { return *view_; }
    static QString Folder() { return pictures_->PictureFolder(); }
    // The audit compares this as a prefix with the src of pictures, which the page reports as a
    // resolved and encoded address, so the folder has to be encoded in full as well.
    static QString FolderUrl() {
        return QUrl::fromLocalFile(Folder()).toString(QUrl::FullyEncoded);
    }

    // A new page, as the chat panel writes it.
    static void Fresh(bool linksOff) {
        View().InitView(kOwnId, 2, Folder(), linksOff, QString());
        // The audit takes the title "pwned" as the trace of a script that ran, so a title from an
        // earlier page must not survive.
        Eval(View(), u"document.title = ''"_s);
    }

    static QString Js(const QString& js) { return Eval(View(), js).toString(); }
    static int JsInt(const QString& js) { return Eval(View(), js).toInt(); }
    // Puts the quoted folder address in as the script's argument. The result is the list of
    // findings joined by bars, and an empty string means that nothing was found.
    static QString Audit() { return Js(kAudit.arg(u"'"_s + FolderUrl() + u"'"_s)); }
    static QString BodyText() { return Js(u"document.body.innerText"_s); }
};

TEST_F(TkalWBViewTest, PageSkeletonIsTheTranscriptPage) {
    EXPECT_EQ(
        TkalWBView::PageSkeleton(QString()),
        u"<HEAD><STYLE>body{margin:4; font:10pt 宋体; color:000000};a{font:10pt 宋体; "
        u"color:66CCFF};.blue{font:10pt 宋体; color:0000FF};.bluel{font:10pt 宋体; "
        u"color:66CCFF};.pink{font:10pt 宋体; color:FFCC66};.red{font:10pt 宋体; "
        u"color:FF0000};.green{font:10pt 宋体; color:008000};</STYLE></HEAD><BODY ></BODY>"_s);
    // With a background, just the body rule grows; the other rules stay as they were.
    EXPECT_EQ(
        TkalWBView::PageSkeleton(u"/pics/bg.jpg"_s),
        u"<HEAD><STYLE>body{margin:4; font:10pt 宋体; color:000000; background: "
        u"url(\"/pics/bg.jpg\") no-repeat fixed center center};a{font:10pt 宋体; "
        u"color:66CCFF};.blue{font:10pt 宋体; color:0000FF};.bluel{font:10pt 宋体; "
        u"color:66CCFF};.pink{font:10pt 宋体; color:FFCC66};.red{font:10pt 宋体; "
        u"color:FF0000};.green{font:10pt 宋体; color:008000};</STYLE></HEAD><BODY ></BODY>"_s);
    // A background address cannot close the string or the style element.
    const QString hostile = TkalWBView::PageSkeleton(u"x\");}</STYLE><script>a()</script>"_s);
    // Quotes and angle brackets are dropped from the address and the rest is kept, so what remains
    // stays inside the url string.
    EXPECT_TRUE(hostile.contains(u"url(\"x);}/STYLEscripta()/script\")"_s))
        << hostile.toStdString();
    EXPECT_EQ(hostile.count(u"</STYLE>"_s), 1);
}

TEST_F(TkalWBViewTest, TimeTextIsHoursMinutesSeconds) {
    // The date part plays no role and each number has two digits. A whole TDateTime value such as
    // 0 is midnight.
    EXPECT_EQ(TkalWBView::TimeText(EncodeDateTime(2024, 1, 2, 13, 4, 5)), u"13:04:05"_s);
    EXPECT_EQ(TkalWBView::TimeText(EncodeDateTime(2008, 12, 31, 0, 0, 59)), u"00:00:59"_s);
    EXPECT_EQ(TkalWBView::TimeText(0), u"00:00:00"_s);
}

// One input of ExpandEmotions and its result. The texts are char16_t literals, turned into QString
// where they are used.
struct ExpandCase {
    const char16_t* text;
    bool allow3D;
    const char16_t* expected;  // %1 is the picture folder
};

TEST_F(TkalWBViewTest, ExpandEmotionsInTheirOrder) {
    // A code takes up to four characters after the e or E, whatever they are: "\e12" at the end of
    // the text gives 12.gif and a bare "\e" gives .gif. With 3D pictures refused their code
    // vanishes, so "a\E0002b" leaves "ab". A backslash before another letter is plain text.
    const ExpandCase cases[] = {
        {u"a\\e0001b", true, uR"(a<img src="%1Emotion/0001.gif">b)"},
        {u"\\e0001x\\E0002", true,
         uR"(<img src="%1Emotion/0001.gif">x<img src="%1Emotion3D/0002.gif">)"},
        {u"\\E0002x\\e0001", true,
         uR"(<img src="%1Emotion3D/0002.gif">x<img src="%1Emotion/0001.gif">)"},
        {u"a\\E0002b\\e0001", false, uR"(ab<img src="%1Emotion/0001.gif">)"},
        {u"\\eabcd", true, uR"(<img src="%1Emotion/abcd.gif">)"},
        {u"x\\e12", true, uR"(x<img src="%1Emotion/12.gif">)"},
        {u"\\e", true, uR"(<img src="%1Emotion/.gif">)"},
        {u"plain \\x text", true, u"plain \\x text"},
        {u"", true, u""},
        // The code goes into an attribute: it cannot leave it.
        {u"\\e\"><x", true, uR"(<img src="%1Emotion/&quot;&gt;&lt;x.gif">)"},
    };
    for (const ExpandCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Expected texts without a %1 come back from arg unchanged; Qt merely prints a warning for
        // them.
        EXPECT_EQ(View().ExpandEmotions(text, c.allow3D),
                  QString::fromUtf16(c.expected).arg(Folder()))
            << text.toStdString();
    }
}

TEST_F(TkalWBViewTest, AddMessageShowsHeadingTextAndPicturesOnce) {
    const TDateTime at = EncodeDateTime(2024, 1, 2, 13, 4, 5);
    View().AddMessage(10001, u"Bob"_s, at,
                      u"<FONT STYLE=\"font:10pt 宋体; color:#000000\">  hello\\e0001 there\\E0002 "
                      u"end</FONT>"_s,
                      false, true);
    // The last argument refuses 3D pictures for this message, so its code leaves neither a picture
    // nor text behind.
    View().AddMessage(kOwnId, u"我"_s, at, u"<FONT STYLE=\"font:10pt 宋体\">  mine\\E0002</FONT>"_s,
                      true, false);

    EXPECT_EQ(Audit().toStdString(), "");
    const QString text = BodyText();
    EXPECT_EQ(text.count(u"Bob 13:04:05"_s), 1) << text.toStdString();
    EXPECT_EQ(text.count(u"hello"_s), 1);
    EXPECT_EQ(text.count(u"there"_s), 1);
    EXPECT_EQ(text.count(u"我 13:04:05"_s), 1);
    EXPECT_EQ(text.count(u"mine"_s), 1);
    // One block a message, its heading first: blue for others, green for the own messages.
    EXPECT_EQ(JsInt(kBlocks + u".length"_s), 2);
    EXPECT_EQ(Js(kBlocks + u"[0].firstElementChild.getAttribute('color')"_s), u"blue"_s);
    EXPECT_EQ(Js(kBlocks + u"[1].firstElementChild.getAttribute('color')"_s), u"green"_s);
    // Two pictures in the first message, none for the 3D emoticon of the second (not allowed).
    EXPECT_EQ(JsInt(u"document.images.length"_s), 2);
    EXPECT_TRUE(Js(u"document.images[0].src"_s).endsWith(u"/Picture/Emotion/0001.gif"_s));
    EXPECT_TRUE(Js(u"document.images[1].src"_s).endsWith(u"/Picture/Emotion3D/0002.gif"_s));
    // The pictures are our own files and they load.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            // The two picture files are 24 and 40 pixels wide. A width stays 0 until a picture has
            // loaded, so this proves that the addresses lead to the right files and not just that
            // they look right.
            return Js(u"Array.prototype.map.call(document.images, function (i) { return "
                      u"i.naturalWidth; }).join(',')"_s) == u"24,40"_s;
        },
        kWaitMs))
        << Js(u"document.body.innerHTML"_s).toStdString();
}

// A message without text still gets a line of its own, held open by a non-breaking space, after
// its heading.
TEST_F(TkalWBViewTest, EmptyTextStillAppendsItsLine) {
    View().AddMessage(10001, u"Bob"_s, 0, QString(), false, true);
    const QString last = Js(kBlocks + u"[0].outerHTML"_s);
    EXPECT_TRUE(last.endsWith(u"</font><br>&nbsp;<br></div>"_s)) << last.toStdString();
}

TEST_F(TkalWBViewTest, NotDeliveredMarksOnlyItsOwnLineOnce) {
    View().AddMessage(kOwnId, u"我"_s, 0, u"first"_s, true, true);
    // The key names the line just added and is the handle for marking it later. It has to be
    // fetched before the next message replaces it.
    const quint64 first = View().LastMessageKey();
    View().AddMessage(kOwnId, u"我"_s, 0, u"second"_s, true, true);
    const quint64 second = View().LastMessageKey();
    // Zero is not the key of a line.
    ASSERT_NE(first, 0u);
    ASSERT_NE(first, second);

    EXPECT_TRUE(View().MarkNotDelivered(first));
    EXPECT_TRUE(View().MarkNotDelivered(first));  // twice: still one notice
    // A key that was never given out is refused by the return value, and the page stays as it is.
    EXPECT_FALSE(View().MarkNotDelivered(second + 1000));
    // Gives one entry for each message line: x when it carries the mark or a dash when not, then
    // how often the failure notice occurs in it. "x1 -0" means that the first line has one notice,
    // despite the two calls, and the second has none.
    const QString marked =
        u"Array.prototype.map.call(document.querySelectorAll('[id^=\"kal-line-\"]'), function (b) {"
        u"  return (b.classList.contains('undelivered') ? 'x' : '-') +"
        u"    (b.innerText.match(/消息发送失败/g) || []).length; }).join(' ')"_s;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Js(marked) == u"x1 -0"_s; }, kWaitMs))
        << Js(u"document.body.innerHTML"_s).toStdString();
    EXPECT_EQ(Audit().toStdString(), "");

    // A new page holds none of the old lines, and a key of another view names none of its own.
    Fresh(true);
    EXPECT_FALSE(View().MarkNotDelivered(first));
    // A second view writes lines of its own. Its keys must differ from those of the first view, or
    // a late failure report could mark a line in the wrong chat.
    TkalWBView other;
    other.InitView(kOwnId, 2, Folder(), true, QString());
    other.AddMessage(kOwnId, u"我"_s, 0, u"elsewhere"_s, true, true);
    EXPECT_NE(other.LastMessageKey(), first);
    EXPECT_NE(other.LastMessageKey(), second);
    EXPECT_FALSE(View().MarkNotDelivered(other.LastMessageKey()));
}

// The mark lengthens the page below the last line: a view that was at its end keeps the mark
// in sight, as an appended line does; a view that the user scrolled up stays where it is.
TEST_F(TkalWBViewTest, NotDeliveredMarkOfTheLastLineStaysInViewAtTheEnd) {
    // Forty lines make the page longer than the view; without overflow there would be no scroll
    // position to check.
    for (int i = 0; i < 40; ++i)
        View().AddMessage(kOwnId, u"我"_s, 0, u"line %1"_s.arg(i), true, true);
    const quint64 last = View().LastMessageKey();
    // True when the page overflows and its end is in sight. The two pixels of slack allow for
    // fractional scroll positions.
    const QString atEnd =
        u"(function () { const s = document.scrollingElement;"
        u"  return s.scrollHeight > s.clientHeight &&"
        u"    s.scrollHeight - s.clientHeight - s.scrollTop <= 2; })()"_s;
    // The end has to be reached before the mark is set, because the view follows the mark only
    // from there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(View(), atEnd).toBool(); }, kWaitMs));
    // The mark's rectangle against the view: wholly inside the visible part.
    const QString markInView =
        u"(function () { const m = document.querySelector('.undelivered font[color=red]');"
        u"  if (!m) return 'none';"
        u"  const r = m.getBoundingClientRect();"
        u"  return r.top >= 0 && r.bottom <= window.innerHeight ? 'in' :"
        u"    'out ' + r.top + '-' + r.bottom + ' of ' + window.innerHeight; })()"_s;
    ASSERT_TRUE(View().MarkNotDelivered(last));
    // On failure the script returns the rectangle's numbers or "none", so the message tells a mark
    // out of sight from a missing one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Js(markInView) == u"in"_s; }, kWaitMs))
        << Js(markInView).toStdString();

    // Scrolled up by the user: the mark of the last line does not pull the view down.
    View().AddMessage(kOwnId, u"我"_s, 0, u"one more"_s, true, true);
    const quint64 another = View().LastMessageKey();
    // Waits until the view has followed the new line. Otherwise that scroll could come after the
    // next statement and undo the move to the top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(View(), atEnd).toBool(); }, kWaitMs));
    Eval(View(), u"document.scrollingElement.scrollTop = 0"_s);
    ASSERT_TRUE(View().MarkNotDelivered(another));
    // The mark from the first half is still on the page, so two marks mean that the new one has
    // arrived. Reading the scroll position earlier could pass before the page had changed at all.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return JsInt(u"document.querySelectorAll('.undelivered').length"_s) == 2; },
        kWaitMs));
    EXPECT_EQ(JsInt(u"document.scrollingElement.scrollTop"_s), 0);
}

// A message that tries to bring active content into the page, with the part of its text that has
// to survive the filter.
struct HostileCase {
    const char* name;
    const char16_t* nickName;
    const char16_t* text;
    const char16_t* shown;  // text that must still show
};

TEST_F(TkalWBViewTest, HostileMessagesShowAsHarmlessText) {
    // The two escape cases follow from the four-character code. In the first it takes the quote,
    // both brackets and the i of "img", which leaves "mg src=x" and the rest as text. In the
    // second it takes "../." and leaves "./etc/x". A nickname is treated as text throughout, so
    // its markup is shown literally.
    const HostileCase cases[] = {
        {"ScriptElement", u"Eve", u"hi<script>document.title='pwned'</script>", u"hi"},
        {"OnErrorAttribute", u"Eve",
         u"<img src=\"missing.gif\" onerror=\"document.title='pwned'\">x", u"x"},
        {"JavascriptLink", u"Eve", u"<a href=\"javascript:document.title='pwned'\">click</a>",
         u"click"},
        {"FakeActionLink", u"Eve", u"<a href=\"TFAccept_1\">accept</a>", u"accept"},
        {"FramesAndStyles", u"Eve",
         u"<iframe src=\"file:///etc/passwd\"></iframe><style>body{display:none}</style>ok", u"ok"},
        {"SvgScript", u"Eve",
         u"<svg onload=\"document.title='pwned'\"><script>x()</script></svg>ok", u"ok"},
        {"HandlerOnAllowedTag", u"Eve",
         u"<font color=\"red\" onmouseover=\"document.title='pwned'\">t</font>", u"t"},
        {"RemoteAndDataPictures", u"Eve",
         u"<img src=\"http://127.0.0.1:1/x.gif\"><img src=\"data:image/png;base64,AAAA\">pic",
         u"pic"},
        {"EscapeLeavingTheAttribute", u"Eve", u"\\e\"><img src=x onerror=document.title='pwned'>",
         u"src=x"},
        {"EscapeClimbingOut", u"Eve", u"\\e../../etc/x", u"./etc/x"},
        {"StyleWithUrl", u"Eve", u"<span style=\"background:url(http://127.0.0.1:1/x)\">s</span>",
         u"s"},
        {"MarkupInTheNickname", u"<img src=x onerror=document.title='pwned'>Eve", u"hi",
         u"<img src=x onerror=document.title='pwned'>Eve"},
        {"ScriptInTheNickname", u"<script>document.title='pwned'</script>", u"hi",
         u"<script>document.title='pwned'</script>"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each case, so a finding belongs to the case named in the trace.
        Fresh(true);
        View().AddMessage(10001, QString::fromUtf16(c.nickName), 0, QString::fromUtf16(c.text),
                          false, true);
        EXPECT_EQ(Audit().toStdString(), "") << Js(u"document.body.innerHTML"_s).toStdString();
        // Dropping the whole message would also satisfy the audit, so the harmless rest must still
        // be readable.
        EXPECT_TRUE(BodyText().contains(QString::fromUtf16(c.shown))) << BodyText().toStdString();
    }
}

TEST_F(TkalWBViewTest, NicknameKeepsItsCharacterReferences) {
    // Crowd sender names arrive as TextToHtml made them.
    View().AddMessage(10001, u"Bob&nbsp;&lt;1&gt;&amp;a & b"_s, 0, u"x"_s, false, true);
    // References that are already in the name are kept, so "&lt;" shows as "<" and not as "&lt;".
    // A bare ampersand shows as itself, and the "&nbsp;" is the character U+00A0 here.
    EXPECT_TRUE(BodyText().contains(u"Bob\u00a0<1>&a & b 00:00:00"_s)) << BodyText().toStdString();
}

TEST_F(TkalWBViewTest, LinksInMessagesAreNotActionable) {
    QSignalSpy actions(&View(), &TkalWBView::ActionLinkClicked);
    chat_test::ViewUrlCatcher catcher;
    // Covers the schemes used by the links below and the web ones, so an address opened by mistake
    // is recorded here and does not start a program.
    for (const char* scheme : {"http", "https", "file", "javascript", "tfaccept"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "Open");
    }
    View().AddMessage(10001, u"Eve"_s, 0,
                      u"<a href=\"javascript:document.title='pwned'\">click</a>"
                      u"<a href=\"TFAccept_1\">accept</a><a href=\"id:10023:Bob\">user</a>"_s,
                      false, true);
    // The link text stays, but the anchors have lost their addresses.
    EXPECT_EQ(JsInt(u"document.querySelectorAll('a[href]').length"_s), 0);
    // Clicks each element of the body regardless, to catch a handler that does not depend on an
    // href.
    Js(u"document.body.querySelectorAll('*').forEach(function (e) { e.dispatchEvent(new "
       u"MouseEvent('click', {bubbles: true, cancelable: true, view: window})); }); ''"_s);
    // Nothing is expected to happen, so there is no condition to poll for; the pause gives a wrong
    // reaction time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(actions.count(), 0);
    EXPECT_TRUE(catcher.urls.isEmpty());
    EXPECT_EQ(Audit().toStdString(), "");
    // The checks above do not end the test when they fail, so this loop is reached and no handler
    // is left pointing at the destroyed catcher.
    for (const char* scheme : {"http", "https", "file", "javascript", "tfaccept"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

TEST_F(TkalWBViewTest, WebLinkOpensOutsideAndTheTranscriptStays) {
    // Action links and web links take different routes: this one has to reach the desktop and must
    // not raise the signal.
    QSignalSpy actions(&View(), &TkalWBView::ActionLinkClicked);
    chat_test::ViewUrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"http"_s, &catcher, "Open");
    View().AddMessage(10001, u"Bob"_s, 0, u"see <A href=\"http://example.com/page?a=1\">web</A>"_s,
                      false, true);
    // Kept to show afterwards that the click did not lead the transcript itself to another page.
    const QString before = Js(u"location.href"_s);
    ASSERT_TRUE(Eval(View(), ClickScript(u"a[href^=\"http\"]"_s)).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.urls.isEmpty(); }, kWaitMs));
    QDesktopServices::unsetUrlHandler(u"http"_s);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(u"http://example.com/page?a=1"_s));
    EXPECT_EQ(actions.count(), 0);
    EXPECT_EQ(Js(u"location.href"_s), before);
    EXPECT_TRUE(BodyText().contains(u"see web"_s));
}

TEST_F(TkalWBViewTest, ReceivedWebAddressBecomesALinkThatOpensOutside) {
    chat_test::ViewUrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"http"_s, &catcher, "Open");
    // As the sender's editor sends it: plain text in the editor's FONT.
    View().AddMessage(
        10001, u"Bob"_s, 0,
        u"<FONT STYLE=\"font:10pt 宋体; color:#000000\">看 http://127.0.0.1:1/p?a=1&amp;b=2 "
        u"and <A href=\"http://127.0.0.1:1/x\">http://127.0.0.1:1/x</A></FONT>"_s,
        false, true);
    // The bare address becomes a link with its "&amp;" read as "&", and it ends at the blank
    // before "and". The address that the sender had already linked is not wrapped a second time,
    // so there are two links and not three.
    EXPECT_EQ(Js(u"Array.prototype.map.call(document.querySelectorAll('a'), function (a) {"
                 u"  return a.getAttribute('href') + ' ' + a.textContent; }).join('|')"_s),
              u"http://127.0.0.1:1/p?a=1&b=2 http://127.0.0.1:1/p?a=1&b=2|"
              u"http://127.0.0.1:1/x http://127.0.0.1:1/x"_s);
    EXPECT_TRUE(BodyText().contains(u"看 http://127.0.0.1:1/p?a=1&b=2 and"_s))
        << BodyText().toStdString();
    EXPECT_EQ(Audit().toStdString(), "");
    const QString before = Js(u"location.href"_s);
    ASSERT_TRUE(Eval(View(), ClickScript(u"a"_s)).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.urls.isEmpty(); }, kWaitMs));
    QDesktopServices::unsetUrlHandler(u"http"_s);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(u"http://127.0.0.1:1/p?a=1&b=2"_s));
    EXPECT_EQ(Js(u"location.href"_s), before);
}

TEST_F(TkalWBViewTest, TranscriptFontNamesHaveInstalledStandIns) {
    View().AddMessage(10001, u"Bob"_s, 0, u"<FONT STYLE=\"font:10pt 宋体\">Latin 中文</FONT>"_s,
                      false, true);
    // The page's 宋体 is a face of ours whose local source was found and is in use.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            // A face counts as loaded once its source was found and fetched, which happens after
            // the text asks for it, hence the wait. Quotes are stripped because the family name
            // may be reported with them.
            return Js(u"Array.prototype.some.call(Array.from(document.fonts), function (f) {"
                      u"  return f.family.replace(/\"/g, '') === '宋体' && f.status === 'loaded'; "
                      u"}) ? 'yes' : 'no'"_s) == u"yes"_s;
        },
        kWaitMs))
        << Js(u"Array.from(document.fonts).map(function (f) { return f.family + ':' + "
              u"f.status; }).join(',')"_s)
               .toStdString();
}

// A link as the program writes it and the selection a click should cause. An empty "selected"
// means that OnSelectUser must not be called.
struct UserLinkCase {
    const char16_t* href;
    bool linksOff;
    std::optional<std::pair<int, const char16_t*>> selected;
};

TEST_F(TkalWBViewTest, UserLinksSelectOtherUsersWhileLinksAreOn) {
    // The form is "id:number:nickname", with the prefix in any letter case. The nickname may be
    // empty or left out together with its colon, as in "id:42". A number that is zero, negative or
    // not a number selects nobody, and neither does the own id or a view with its links off.
    const UserLinkCase cases[] = {
        {u"id:10023:Bob", false, {{10023, u"Bob"}}},
        {u"ID:10023:Bob", false, {{10023, u"Bob"}}},
        {u"iD:7:", false, {{7, u""}}},
        {u"id:42", false, {{42, u""}}},
        {u"id:0:x", false, std::nullopt},
        {u"id:abc:x", false, std::nullopt},
        {u"id:-5:x", false, std::nullopt},
        {u"id:10000:me", false, std::nullopt},  // the own id
        {u"AHAccept_12", false, std::nullopt},
        {u"id:10023:Bob", true, std::nullopt},
    };
    for (const UserLinkCase& c : cases) {
        const QString href = QString::fromUtf16(c.href);
        SCOPED_TRACE(href.toStdString());
        // Links are switched on or off for a whole page, so each case begins with a new one.
        Fresh(c.linksOff);
        std::optional<std::pair<int, QString>> selected;
        View().OnSelectUser = [&](TkalWBView* sender, int id, const QString& nick) {
            EXPECT_EQ(sender, &View());
            selected = {id, nick};
        };
        QSignalSpy actions(&View(), &TkalWBView::ActionLinkClicked);
        // AddHtml keeps the action address that AddMessage would strip, which is what makes this
        // link clickable.
        View().AddHtml(u"<a id=\"L\" href=\"%1\">link</a>"_s.arg(href));
        ASSERT_TRUE(Eval(View(), ClickScript(u"#L"_s)).toBool());
        // Every link that is not a web link reaches the owner as written.
        ASSERT_TRUE(QTest::qWaitFor([&] { return actions.count() > 0; }, kWaitMs));
        EXPECT_EQ(actions.takeFirst().at(0).toString(), href);
        if (c.selected) {
            ASSERT_TRUE(selected.has_value());
            EXPECT_EQ(selected->first, c.selected->first);
            EXPECT_EQ(selected->second, QString::fromUtf16(c.selected->second));
            // The view also remembers the last selection, beside reporting it.
            EXPECT_EQ(View().SelectedUserID(), c.selected->first);
        } else {
            EXPECT_FALSE(selected.has_value());
        }
    }
}

TEST_F(TkalWBViewTest, TipsByKind) {
    // Kind 1 is red and kind 2 has no colour of its own. Other values, the unlisted 3 and -1 among
    // them, fall back to blue.
    const std::pair<int, const char16_t*> cases[] = {
        {1, u"<div><font color=\"red\">t</font><br></div>"},
        {2, u"<div>t<br></div>"},
        {0, u"<div><font color=\"blue\">t</font><br></div>"},
        {3, u"<div><font color=\"blue\">t</font><br></div>"},
        {-1, u"<div><font color=\"blue\">t</font><br></div>"},
    };
    for (const auto& [kind, html] : cases) {
        // The comparison covers the whole body, so an earlier tip must not be left in it.
        Fresh(true);
        View().AddTip(kind, u"t"_s);
        // (The page text ends with a line end, which the body starts with.)
        EXPECT_EQ(Js(u"document.body.innerHTML"_s).trimmed().toStdString(),
                  u"<div data-kal-group=\"\">"_s.toStdString() +
                      QString::fromUtf16(html).toStdString() + "</div>")
            << kind;
    }
    Fresh(true);
    // A tip passes the filter too: the script element disappears together with its content, while
    // the name inside the bold tag remains.
    View().AddTip(0, u"收到 <script>document.title='pwned'</script><b>Eve</b> 的魔法表情"_s);
    EXPECT_EQ(Audit().toStdString(), "");
    EXPECT_TRUE(BodyText().contains(u"收到 Eve 的魔法表情"_s)) << BodyText().toStdString();
}

TEST_F(TkalWBViewTest, BurstOfMessagesInOneTurnArrivesWholeInOrderAsBlocks) {
    // A window opening on its unread messages adds them all in one turn of the event loop.
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        // Adds a tip before messages 25, 75, 125, 175, 225 and 275. With the 300 messages that
        // makes 306 blocks, which the grouping check below expects as four groups of 64 and one of
        // 50.
        if (i % 50 == 25) View().AddTip(0, u"tip %1"_s.arg(i));
        View().AddMessage(10001, u"Bob"_s, 0, u"<FONT STYLE=\"font:10pt\">m%1 end</FONT>"_s.arg(i),
                          i % 2 == 0, true);
    }
    // One entry for each block with its tag, its computed display and its text. Runs of white
    // space are reduced to one blank, so that line breaks inside a message do not matter.
    const QString lines = Js(u"Array.prototype.map.call("_s + kBlocks +
                             u", function (e) {"
                             u"  return e.tagName + ':' + getComputedStyle(e).display + ':' +"
                             u"    e.innerText.replace(/\\s+/g, ' ').trim(); }).join('|')"_s);
    QStringList expected;
    for (int i = 0; i < kCount; ++i) {
        if (i % 50 == 25) expected << u"DIV:block:tip %1"_s.arg(i);
        expected << u"DIV:block:Bob 00:00:00 m%1 end"_s.arg(i);
    }
    // Compares order and content together: a lost, doubled or swapped line changes the list.
    EXPECT_EQ(lines.split(u'|'), expected);
    // Nothing but full groups of blocks in the body (the last one may have room left), so that
    // a layout walks groups, not every line.
    EXPECT_EQ(Js(u"Array.prototype.map.call(document.body.children, function (g) {"
                 u"  return g.tagName + (g.hasAttribute('data-kal-group') ? '+' : '-') +"
                 u"    g.childNodes.length; }).join(' ')"_s),
              u"DIV+64 DIV+64 DIV+64 DIV+64 DIV+50"_s);
    // The view is at the end of what arrived.
    EXPECT_EQ(
        JsInt(u"document.scrollingElement.scrollTop + document.scrollingElement.clientHeight"_s),
        JsInt(u"document.scrollingElement.scrollHeight"_s));
}

TEST_F(TkalWBViewTest, AppendHtmlAddsOurBlocksAndScrollsToTheEnd) {
    // Invitation blocks are written while the page may still be loading: they wait for it.
    View().InitView(kOwnId, 2, Folder(), true, QString());
    // With the flag off, tips leave the view at the top even though sixty lines reach past its
    // lower edge.
    View().EnableScroll = false;
    for (int i = 0; i < 60; ++i) View().AddTip(2, u"line %1"_s.arg(i));
    EXPECT_EQ(JsInt(u"document.scrollingElement.scrollTop"_s), 0);
    AppendHtml(&View(), u"<div id=\"block\"><a href=\"AHAccept_7\">接受</a></div>"_s);
    EXPECT_EQ(Js(u"document.getElementById('block').innerText"_s), u"接受"_s);
    // AppendHtml goes to the end although EnableScroll is still off, unlike AddTip above.
    EXPECT_GT(JsInt(u"document.scrollingElement.scrollTop"_s), 0);
    EXPECT_EQ(
        JsInt(u"document.scrollingElement.scrollTop + document.scrollingElement.clientHeight"_s),
        JsInt(u"document.scrollingElement.scrollHeight"_s));
    AppendHtml(nullptr, u"<p>nowhere</p>"_s);  // no view: nothing happens
}

TEST_F(TkalWBViewTest, InitViewKeepsItsValues) {
    // The values differ from those of the other tests, so that a kept default would be noticed.
    // The next test's SetUp writes a new page with the usual ones.
    View().InitView(123, 2, Folder(), false, u"bg.png"_s);
    EXPECT_EQ(View().UserIDMy, 123);
    EXPECT_EQ(View().Kind(), 2);
    EXPECT_EQ(View().PictureFolder(), Folder());
    EXPECT_FALSE(View().LinksOff());
    EXPECT_EQ(View().BackGround(), u"bg.png"_s);
    // The background name is not just stored but also written into the style element of the new
    // page.
    EXPECT_TRUE(Js(u"document.head.innerHTML"_s).contains(u"url(\"bg.png\")"_s));
    // The unique_ptr deletes the menu at the end of the test, and its actions go with it.
    std::unique_ptr<QMenu> menu(View().CreateContextMenu());
    QStringList items;
    for (QAction* action : menu->actions()) items << action->text();
    // The menu has exactly these two entries in this order, select all and copy; an added page
    // command would fail the comparison.
    EXPECT_EQ(items, (QStringList{u"全选(Ctrl+A)"_s, u"复制(Ctrl+C)"_s}));
}

}  // namespace
}  // namespace kal

#include "kalWBViewTest.moc"
