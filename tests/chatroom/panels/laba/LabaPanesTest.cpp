// The loudspeaker pane and the big-gift marquee on a recording page: what each line holds.
#include <gtest/gtest.h>

#include <QPoint>
#include <vector>

#include "LabaFixture.h"
#include "chatroom/panels/laba/kalRoomMemo.h"
#include "chatroom/panels/laba/kalShowLaba.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomPacket.h"
#include "chatroom/room/chat/RecordingSurface.h"
#include "chatroom/room/chat/kalRoomEditWB.h"

namespace kal::room::laba_test {
namespace {

using kal::room::test::RecordingSurface;

// A pane that writes to a recording surface instead of a web page, so a test can read a line right
// after the call. Surface and pictures are declared before the pane, which holds pointers to them
// and is destroyed first.
class LoudspeakerPane : public ::testing::Test {
protected:
    LoudspeakerPane() : show(&surface, nullptr) {
        // The user sits in room 1234; links to that room are therefore the ones whose clicks are
        // ignored.
        show.InitPane(1234, pictures.Path(), QString(), &pictures.Faces());
        show.ClickInRoom = [this](std::uint32_t room) { rooms.push_back(room); };
    }

    // The last line's HTML.
    QString Line() const { return surface.lines.isEmpty() ? QString() : surface.lines.back(); }

    PictureFolder pictures;
    RecordingSurface surface;
    TkalShowLaba show;
    std::vector<std::uint32_t> rooms;
};

TEST_F(LoudspeakerPane, ABigLoudspeakerWithARoomLinkShowsTitleBackgroundAndLink) {
    Message m;
    m.Block.RoomID = 1234;
    m.Block.Kind = TLoudspeakerBlock::kBigWithRoomLink;
    m.Block.Background = 3;
    // The low byte is red, so 0x0000FF has to come out as the page colour #FF0000 and not as blue.
    m.Block.FontColor = 0x0000FF;
    // The id in braces is a face code; the line must show the catalogue's picture in its place.
    m.Text = "<p></p>大家好{" + kFaceId + "}";
    ASSERT_TRUE(show.ShowLabaPacket(Packet8003(m)));
    const QString line = Line();
    EXPECT_TRUE(line.contains("阿强[10001]:")) << line.toStdString();
    EXPECT_TRUE(line.contains("<a href=\"link[RoomID:1234]\">【1234房间】</a>"))
        << line.toStdString();
    EXPECT_TRUE(line.contains("Laba/laba_1.gif")) << line.toStdString();  // kind 3 shows as big
    EXPECT_TRUE(line.contains("color:#FF0000")) << line.toStdString();
    // The face code became the face's picture (the sanitiser writes it as a file address).
    EXPECT_TRUE(line.contains(QString::fromStdString("Face/" + kFaceId + ".gif\">")))
        << line.toStdString();
    EXPECT_EQ(surface.bkImages.back(), pictures.Path() + "Laba/LabaBk_3.gif");
}

// The sender type picks the title: 0 official, 2 system, and 5 or 9 the nickname with its id.
// Kinds 3 and 4 bring a room link. The background is taken from the record even for a small
// loudspeaker, although the composer sends 0 for those.
TEST_F(LoudspeakerPane, TitlesLinksAndBackgroundsFollowTheMessage) {
    // An empty link means the line must have no anchor, an empty bk that the pane must end up
    // without a background; what only labels failures.
    struct Case {
        const char* what;
        std::uint32_t type;
        std::uint8_t kind;
        std::uint8_t background;
        std::string linkText, linkTarget;
        QString title, link, bk;
    } cases[] = {
        {"official", 0, 0, 0, "", "", "官方公告：", "", ""},
        {"system", 2, 1, 7, "", "", "系统消息：", "", ""},  // LabaBk_7.gif is missing
        {"member, small", 5, 0, 2, "", "", "阿强[10001]:", "", "Laba/LabaBk_2.gif"},
        {"small with link", 9, 4, 0, "", "", "阿强[10001]:", "link[RoomID:1234]", ""},
        {"server's link", 5, 3, 1, "看这里", "RoomID:55", "阿强[10001]:", "link[RoomID:55]",
         "Laba/LabaBk_1.gif"},
    };
    for (const Case& c : cases) {
        Message m;
        m.SenderType = c.type;
        m.Block.RoomID = 1234;
        m.Block.Kind = c.kind;
        m.Block.Background = c.background;
        m.LinkText = c.linkText;
        m.LinkTarget = c.linkTarget;
        ASSERT_TRUE(show.ShowLabaPacket(Packet8003(m))) << c.what;
        const QString line = Line();
        EXPECT_TRUE(line.contains(c.title)) << c.what << ": " << line.toStdString();
        if (c.link.isEmpty()) {
            EXPECT_FALSE(line.contains("<a ")) << c.what << ": " << line.toStdString();
        } else {
            EXPECT_TRUE(line.contains("href=\"" + c.link + "\"")) << c.what;
        }
        // A link text and target in the packet replace the pane's own room link: room 55 is linked
        // under 看这里, and the label for the block's room 1234 is gone.
        if (!c.linkText.empty()) {
            EXPECT_TRUE(line.contains(QString::fromStdString(c.linkText))) << c.what;
            EXPECT_FALSE(line.contains("【1234房间】")) << c.what;
        }
        // Each message sets the background anew. The fourth case follows one with LabaBk_2.gif and
        // must leave an empty address, so an old picture does not stay behind.
        EXPECT_EQ(surface.bkImages.back(), c.bk.isEmpty() ? QString() : pictures.Path() + c.bk)
            << c.what;
    }
}

TEST_F(LoudspeakerPane, APacketWithLyingLengthsShowsNothing) {
    // The default message carries 13 bytes of text, seven for the empty paragraph and six for 大家好
    // in GBK. The changed lengths below are checked against that.
    auto packet = Packet8003(Message{});
    packet[98] = 0xFF;  // the total runs past the bytes received
    EXPECT_FALSE(show.ShowLabaPacket(packet));
    packet = Packet8003(Message{});
    packet[90] = 200;  // the link text is longer than the total
    EXPECT_FALSE(show.ShowLabaPacket(packet));
    // One byte short of the fixed part of 106, so even the fields before the text are incomplete.
    EXPECT_FALSE(show.ShowLabaPacket(std::vector<std::uint8_t>(105)));
    EXPECT_EQ(surface.inserts, 0);
}

TEST_F(LoudspeakerPane, ClicksEnterOtherRoomsOnly) {
    // Calls the click handler directly; the own room stands between two others to show that
    // ignoring it does not stop the next click from working.
    show.Pane()->LinkClick("link[RoomID:55]", QPoint());
    show.Pane()->LinkClick("link[RoomID:1234]", QPoint());  // the room the user is in
    show.Pane()->LinkClick("link[RoomID:77]", QPoint());
    EXPECT_EQ(rooms, (std::vector<std::uint32_t>{55, 77}));
}

TEST_F(LoudspeakerPane, BigGiftNoticesLinkTheRoomOfTheGift) {
    // The room number is passed separately from the text, and the link is built from it. With 0,
    // as in the second notice, the line gets no link.
    show.AddAllGiftMsg("系统提示：阿强[1]在55房间给小红[2]赠送3个跑车", 55);
    EXPECT_TRUE(Line().contains("Resource/laba.gif"));
    EXPECT_TRUE(Line().contains("<a href=\"link[RoomID:55]\">【55房间】</a>"))
        << Line().toStdString();
    show.AddAllGiftMsg("系统提示：无房间", 0);
    EXPECT_FALSE(Line().contains("<a ")) << Line().toStdString();
    EXPECT_TRUE(Line().contains("系统提示：无房间"));
}

TEST_F(LoudspeakerPane, ThePreviewLineClearsThePaneFirst) {
    TChatFont font;
    show.ShowLabaLine(font, 1, 5, 1234, 0, 0, "甲", "一", "", "", false);
    // The last argument asks for the pane to be emptied first: the line with 一, added without it,
    // is gone and only 二 is left.
    show.ShowLabaLine(font, 1, 5, 1234, 0, 0, "甲", "二", "", "", true);
    EXPECT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(Line().contains("二"));
}

// --- the marquee ---

TBigGiftRecord BigGift(std::uint32_t gift, std::int32_t count, const std::string& giver) {
    // Writes fields at fixed offsets: giver id 4, receiver id 40, gift id 76, count 80, room id
    // 200, with the names between them. The record has no addresses of its own, so a wrong offset
    // would silently land in a neighbouring field.
    RoomPacketWriter w(TBigGiftRecord::kSize, 0);
    w.U32(4, 20002).ShortString(8, giver, 31).U32(40, 20003).ShortString(44, "小红", 31);
    w.U32(76, gift).I32(80, count).ShortString(84, "跑车", 11).ShortString(147, "欢乐谷", 52);
    w.U32(200, 55).ShortString(204, "辆", 11);
    TBigGiftRecord r;
    std::copy(w.Data().begin(), w.Data().end(), r.Bytes.begin());
    return r;
}

TEST(BigGiftMarqueePane, RebuildsThePageAndKeepsItForAListOfUnknownGifts) {
    PictureFolder pictures;
    RecordingSurface surface;
    TkalRoomMemo memo(&surface, nullptr);
    memo.InitPane(pictures.Path(), "FFCC00");
    // The page colour is written red first, the stored number has red in its low byte, so FFCC00
    // becomes 0x00CCFF.
    EXPECT_EQ(memo.Pane()->BkColor(), 0x00CCFFu);

    TGiftRecord car;
    car.GiftID = 7;
    car.Name = "跑车";
    car.Picture = "car.gif";
    const auto bytes = car.Bytes();
    TGift gifts;
    gifts.LoadBytes(bytes);
    std::vector<TBigGiftRecord> list{BigGift(7, 3, "阿强")};

    // With neither list nor catalogue set the call must return without touching the page.
    memo.ShowLuxuryGifts();  // no list, no catalogue yet
    EXPECT_EQ(surface.inserts, 0);
    memo.Gift = &gifts;
    memo.LuXuryGiftList = &list;
    memo.ShowLuxuryGifts();
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(surface.lines[0].startsWith("<body><marquee"));
    // A count of 3 shows the picture three times. Its name comes from the catalogue entry with id
    // 7, not from the record, which carries only the gift's id and name.
    EXPECT_EQ(surface.lines[0].count("<img src=\"" + pictures.Path() + "Gift30/car.gif\">"), 3);

    // The memo keeps a pointer to this vector, so assigning new contents is enough. Gift 99 is not
    // in the catalogue, nothing can be shown for it, and the page with 阿强 has to stay.
    list = {BigGift(99, 1, "乙")};
    memo.ShowLuxuryGifts();
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(surface.lines[0].contains("阿强"));

    // Two known gifts share one marquee that replaces the old page, so the surface still holds a
    // single line.
    list = {BigGift(7, 1, "丙"), BigGift(7, 1, "丁")};
    memo.ShowLuxuryGifts();
    ASSERT_EQ(surface.lines.size(), 1);
    EXPECT_TRUE(surface.lines[0].contains("丙") && surface.lines[0].contains("丁"));
}

}  // namespace
}  // namespace kal::room::laba_test
