// Hostile loudspeaker texts and big-gift names in live pages (the web engine, page scripts off):
// nothing a member or a server wrote runs, loads from outside or passes for one of our links,
// and a click on what is left does only what a genuine link does.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>
#include <vector>

#include "LabaFixture.h"
#include "chatroom/panels/laba/kalRoomMemo.h"
#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/chat/kalRoomEditWB.h"
#include "platform/html/HtmlView.h"
#include "support/OpenedUrls.h"
#include "support/PageScript.h"
#include "support/WaitFor.h"

namespace kal::room::laba_test {
namespace {

using kal::test::Eval;
using kal::test::kPageWaitMs;

// What in a page could run or reach outside, and the links it holds.
QJsonObject Inspect(HtmlView& view) {
    // The page packs its findings into one JSON string, so a single answer describes one moment.
    // An absent data-pwned attribute arrives as null. If the answer could not be parsed, the value
    // would be undefined, for which isNull() is false, so the caller's check would fail rather
    // than pass.
    return QJsonDocument::fromJson(
               Eval(view,
                    "JSON.stringify({pwned: document.body.getAttribute('data-pwned'),"
                    " active: document.querySelectorAll('body script, body iframe, body object, "
                    "body embed, body style').length,"
                    " handlers: [...document.querySelectorAll('*')].filter(e => [...e.attributes]"
                    ".some(a => a.name.startsWith('on'))).length,"
                    " urls: [...document.querySelectorAll('body [style]')].filter(e => "
                    "e.getAttribute('style').includes('url(')).length,"
                    " links: [...document.querySelectorAll('a')].map(a => a.getAttribute('href')),"
                    " images: [...document.images].map(i => i.src),"
                    " text: document.body.textContent})")
                   .toString()
                   .toUtf8())
        .object();
}

// Each entry tries another route: script element, event handler, script address, outside picture
// in a style, imitation room links, embedded content. The visible words mark the remains so the
// test can find and click them. The raw strings use a ~ delimiter because the text itself contains
// a parenthesis followed by a quote.
const char* const kHostile[] = {
    R"~(<script>document.body.setAttribute('data-pwned','script')</script>script-line)~",
    R"~(<img src="nope.gif" onerror="document.body.setAttribute('data-pwned','onerror')">onerror-line)~",
    R"~(<a href="javascript:document.body.setAttribute('data-pwned','js')">js-link</a>)~",
    R"~(<span style="background:url(http://127.0.0.1:9/x.png)">url-style</span>)~",
    R"~(<a href="link[RoomID:205]">fake-room</a> RoomID:206 <a href="RoomID:207">bare-room</a>)~",
    R"~(<iframe src="javascript:1"></iframe><object data="x.swf"></object>tags-line)~",
};

TEST(LabaHostilePage, HostileLoudspeakersRunNothingAndFakeRoomLinksDoNothing) {
    PictureFolder folder;
    TkalShowLaba show;
    show.resize(700, 500);
    show.show();
    // The user's room is 1, which no text here mentions, so no click can be ignored merely for
    // pointing at the room the user is already in.
    show.InitPane(1, folder.Path(), QString(), &folder.Faces());
    std::vector<std::uint32_t> rooms;
    show.ClickInRoom = [&](std::uint32_t room) { rooms.push_back(room); };
    HtmlView& view = *show.Pane()->View();
    // The web engine loads the pane's document in the background; the lines are sent once it
    // exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return show.Pane()->HasDocument(); }, kPageWaitMs));

    for (const char* text : kHostile) {
        Message m;
        m.NickName = R"~(<img src=x onerror="document.body.setAttribute('data-pwned','nick')">)~";
        m.Text = text;
        // A small loudspeaker without a room link gets no link from our code, so a link found in
        // one of these lines could only come from its text.
        m.Block.Kind = TLoudspeakerBlock::kSmall;
        // The font name tries to end the style it is placed in and open a script, so the name
        // field is tested along with nickname and text.
        m.Block.FontName = R"~(宋体;}</style><script>x</script>)~";
        ASSERT_TRUE(show.ShowLabaPacket(Packet8003(m))) << text;
    }
    Message genuine;
    genuine.Text = "genuine-line";
    genuine.Block.Kind = TLoudspeakerBlock::kBigWithRoomLink;
    genuine.Block.RoomID = 1234;
    ASSERT_TRUE(show.ShowLabaPacket(Packet8003(genuine)));
    // Sent last, so its marker in the page also tells that the lines before it have arrived.
    show.AddAllGiftMsg(
        R"~(<img src=x onerror="document.body.setAttribute('data-pwned','gift')">gift-line)~", 55);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Eval(view, "document.body.textContent.includes('gift-line')").toBool(); },
        kPageWaitMs));

    const QJsonObject page = Inspect(view);
    EXPECT_TRUE(page["pwned"].isNull()) << page["pwned"].toString().toStdString();
    EXPECT_EQ(page["active"].toInt(), 0);
    EXPECT_EQ(page["handlers"].toInt(), 0);
    EXPECT_EQ(page["urls"].toInt(), 0);
    // The only links are the two our own code made: the genuine line's room and the gift's.
    EXPECT_EQ(page["links"].toArray(), (QJsonArray{"link[RoomID:1234]", "link[RoomID:55]"}));
    // src gives the resolved absolute address, so each picture can be compared with the folder's
    // file URL. Path() ends in a slash, which keeps a sibling folder with a longer name from
    // matching.
    const QString folderUrl = QUrl::fromLocalFile(folder.Path()).toString();
    for (const QJsonValue src : page["images"].toArray())
        EXPECT_TRUE(src.toString().startsWith(folderUrl)) << src.toString().toStdString();
    // The nickname shows as the text it is.
    EXPECT_TRUE(page["text"].toString().contains("<img src=x onerror="));

    // Clicking the remains of the fake links does nothing; the genuine link enters its room.
    const auto click = [&](const QString& text) {
        // Finds the first text node holding the words, scrolls to it and measures a range over
        // just those words. The range matters for RoomID:206, which is plain text between two
        // other pieces and has no element of its own. When nothing matches the script returns
        // null, the object is empty and the assertion below fails.
        const QJsonObject r =
            QJsonDocument::fromJson(
                Eval(view, QStringLiteral(
                               "JSON.stringify((() => { const w = document.createTreeWalker("
                               "document.body, NodeFilter.SHOW_TEXT); let t; while ((t = "
                               "w.nextNode()) && !t.textContent.includes('%1')); if (!t) return "
                               "null; t.parentElement.scrollIntoView(); const r = "
                               "document.createRange(); const at = t.textContent.indexOf('%1'); "
                               "r.setStart(t, at); r.setEnd(t, at + %2); return "
                               "r.getClientRects()[0]; })())")
                               .arg(text)
                               .arg(text.size()))
                    .toString()
                    .toUtf8())
                .object();
        ASSERT_FALSE(r.isEmpty()) << text.toStdString();
        // A real mouse click goes to the widget that takes the web view's input, at the middle of
        // the measured box: x 10 and width 40 give 30.
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {},
                          QPoint(r["x"].toDouble() + r["width"].toDouble() / 2,
                                 r["y"].toDouble() + r["height"].toDouble() / 2));
    };
    // The imitations are clicked before the genuine link. Once room 1234 has been reported, the
    // earlier clicks have had their turn, and the list must hold that one room.
    for (const char* fake : {"fake-room", "RoomID:206", "bare-room", "js-link"}) click(fake);
    click("1234");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rooms.empty(); }, kPageWaitMs));
    EXPECT_EQ(rooms, std::vector<std::uint32_t>{1234});
}

// Fills a gift record whose names hold tags, quotes, a closing marquee and an imitation room link.
// Fields sit at fixed offsets, and a short string takes its limit plus a length byte: the giver's
// name at 8 with limit 31 ends where the next field starts, at 40. The img text is longer than its
// fields, so at most its beginning fits.
TBigGiftRecord HostileGift() {
    const std::string evil =
        R"~(<img src=x onerror="document.body.setAttribute('data-pwned','m')">)~";
    RoomPacketWriter w(TBigGiftRecord::kSize, 0);
    w.U32(4, 20002).ShortString(8, "<b>甲</b>\"'", 31).U32(40, 20003).ShortString(44, evil, 31);
    w.U32(76, 7).I32(80, 2).ShortString(84, "</marquee>", 11).ShortString(106, evil, 40);
    w.ShortString(147, "<a href=\"link[RoomID:9]\">r</a>", 52)
        .U32(200, 9)
        .ShortString(204, "<i>", 11);
    TBigGiftRecord r;
    std::copy(w.Data().begin(), w.Data().end(), r.Bytes.begin());
    return r;
}

TEST(LabaHostilePage, HostileBigGiftNamesInTheMarqueeRunNothing) {
    PictureFolder folder;
    TkalRoomMemo memo;
    memo.resize(700, 60);
    memo.show();
    memo.InitPane(folder.Path(), "FFF8EE");
    TGiftRecord car;
    // The same number as the record's gift id at offset 76; through it the marquee finds car.gif.
    car.GiftID = 7;
    car.Name = "跑车";
    car.Picture = "car.gif";
    const auto bytes = car.Bytes();
    TGift gifts;
    gifts.LoadBytes(bytes);
    const std::vector<TBigGiftRecord> list{HostileGift()};
    memo.Gift = &gifts;
    memo.LuXuryGiftList = &list;
    memo.ShowLuxuryGifts();
    HtmlView& view = *memo.Pane()->View();
    // The record counts two gifts, so exactly two pictures are due. An img element made from one
    // of the names would be a third, and this wait would never succeed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Eval(view, "document.querySelectorAll('marquee img').length").toInt() == 2; },
        kPageWaitMs));
    const QJsonObject page = Inspect(view);
    EXPECT_TRUE(page["pwned"].isNull()) << page["pwned"].toString().toStdString();
    EXPECT_EQ(page["active"].toInt(), 0);
    EXPECT_EQ(page["handlers"].toInt(), 0);
    EXPECT_TRUE(page["links"].toArray().isEmpty());
    // The gift's name is a closing marquee tag; it must show as text and neither end nor split the
    // one real marquee.
    EXPECT_EQ(Eval(view, "document.querySelectorAll('marquee').length").toInt(), 1);
    const QString text = page["text"].toString();
    // The giver's name appears character for character, followed by the id from offset 4.
    EXPECT_TRUE(text.contains("<b>甲</b>\"'[20002]给")) << text.toStdString();
    EXPECT_TRUE(text.contains("</marquee>")) << text.toStdString();
}

}  // namespace
}  // namespace kal::room::laba_test
