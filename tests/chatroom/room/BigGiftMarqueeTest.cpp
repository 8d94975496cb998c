/*
 * Checks the HTML page built from big gift records by comparing it with literal markup. Each test
 * fills in a MarqueeGift, Record packs it into the fixed binary layout, and Build passes those
 * records with a one-gift catalogue to BuildBigGiftMarquee. The tests then look at the whole page
 * or count pieces of it, covering the plain and dedication forms, the picture cap, the spacers,
 * escaping and the time text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chatroom/room/BigGiftMarquee.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomPacket.h"
#include "messenger/core/DateTime.h"

namespace kal::room::test {
namespace {

constexpr const char* kFolder = "/pic/";
constexpr const char* kSpacer = "<td><span style=\"display: block; width: 300px;\"></span></td>";

struct MarqueeGift {
    std::uint32_t Giver = 20002;
    std::string GiverName = "阿强";
    std::uint32_t Receiver = 20003;
    std::string ReceiverName = "小红";
    // Must equal the id of the one gift in Catalogue, otherwise the record counts as unknown and
    // is left out of the page.
    std::uint32_t GiftID = 7;
    std::int32_t Count = 1;
    // The blanks around this name and the room name are deliberate: the expected page shows both
    // without them.
    std::string GiftName = " 跑车 ";
    std::string Message;
    std::string RoomName = " 欢乐谷 ";
    std::uint32_t Room = 1234;
    std::string Unit = "辆";
};

// A short string takes one length byte plus its maximum, which fixes the offsets: the giver's name
// at 8 with 31 characters ends at 39, so the receiver's id starts at 40. Change an offset or a
// maximum only together with the record's layout.
TBigGiftRecord Record(const MarqueeGift& g) {
    RoomPacketWriter w(TBigGiftRecord::kSize, 0);
    w.U32(0, 1)
        .U32(4, g.Giver)
        .ShortString(8, g.GiverName, 31)
        .U32(40, g.Receiver)
        .ShortString(44, g.ReceiverName, 31)
        .U32(76, g.GiftID)
        .I32(80, g.Count)
        .ShortString(84, g.GiftName, 11)
        .ShortString(106, g.Message, 40)
        .ShortString(147, g.RoomName, 52)
        .U32(200, g.Room)
        .ShortString(204, g.Unit, 11);
    const double time = *ParseDateTimeText("2024-03-05 07:08:09");
    RoomPacket bytes = w.Take();
    // The time is a raw 8-byte double at 96, right behind the gift name (84 + 1 + 11), and is
    // copied in once the writer has handed over its bytes.
    std::memcpy(bytes.data() + 96, &time, 8);
    TBigGiftRecord record;
    std::copy(bytes.begin(), bytes.end(), record.Bytes.begin());
    return record;
}

TGift Catalogue() {
    TGiftRecord car;
    car.GiftID = 7;
    car.Name = "跑车";
    car.Category = "豪华";
    car.Picture = "car.gif";
    const auto bytes = car.Bytes();
    TGift gifts;
    gifts.LoadBytes(bytes);
    return gifts;
}

std::string Build(const std::vector<MarqueeGift>& list) {
    std::vector<TBigGiftRecord> records;
    for (const MarqueeGift& g : list) records.push_back(Record(g));
    return BuildBigGiftMarquee(records, Catalogue(), kFolder);
}

// The search resumes one character after each hit, so overlapping matches would be counted too.
int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(BigGiftMarquee, OneGiftIsTheWholePageOfThePlainForm) {
    EXPECT_EQ(Build({MarqueeGift{}}),
              "<body><marquee scrollamount=2 scrollDelay=5 align=\"left\"><table><tr>"
              "<td><img src=\"/pic/Gift30/car.gif\"></td><td nowrap><FONT "
              "style=\"FONT-SIZE:14pt;\" face=Verdana color=#ff0000>阿强[20002]给小红[20003]送1辆 "
              "跑车[欢乐谷:1234]</FONT><FONT style=\"FONT-SIZE:9pt;\"> 2024-3-5 7:8:9</FONT></td>"
              "<td width=100></td></tr></table></marquee></body>");
}

// With a message, the gift name closes the first FONT and the room moves behind the message. The
// message is trimmed first, which is why three blanks give the same page as no message.
TEST(BigGiftMarquee, ADedicationTakesTheSecondFormAndBlanksCountAsNone) {
    MarqueeGift g;
    g.Message = "  生日快乐 ";
    const std::string page = Build({g});
    EXPECT_NE(page.find("送1辆 跑车</FONT> 并对小红说: <FONT style=\"FONT-weight:700; color=red;\">"
                        "生日快乐[欢乐谷:1234]</FONT><FONT style=\"FONT-SIZE:9pt;\">"),
              std::string::npos)
        << page;
    g.Message = "   ";
    EXPECT_EQ(Build({g}), Build({MarqueeGift{}}));
}

TEST(BigGiftMarquee, ThePictureIsRepeatedPerPieceUpToTheCap) {
    const std::string picture = "<img src=\"/pic/Gift30/car.gif\">";
    struct Case {
        std::int32_t count;
        // Zero and negative counts give no picture, and 101 gives 100. The text is not capped and
        // still prints the count as received, even -5.
        int pictures;
    } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {3, 3}, {100, 100}, {101, 100}, {99999, 100}};
    for (const Case& c : cases) {
        MarqueeGift g;
        g.Count = c.count;
        const std::string page = Build({g});
        EXPECT_EQ(Occurrences(page, picture), c.pictures) << c.count;
        EXPECT_NE(page.find("送" + std::to_string(c.count) + "辆"), std::string::npos) << c.count;
    }
}

TEST(BigGiftMarquee, SpacersSeparateRecordsAndUnknownGiftsAreSkipped) {
    MarqueeGift unknown;
    unknown.GiftID = 99;
    EXPECT_EQ(Build({}), "");
    EXPECT_EQ(Build({unknown, unknown}), "");

    const std::string two = Build({MarqueeGift{}, MarqueeGift{}});
    EXPECT_EQ(Occurrences(two, kSpacer), 1);
    // The spacer stands between the closing cell of one record and the picture cell of the next.
    EXPECT_NE(two.find("<td width=100></td>" + std::string(kSpacer) + "<td><img"),
              std::string::npos);

    // An unknown gift last: the shown record before it still gets its spacer.
    const std::string trailing = Build({MarqueeGift{}, unknown});
    // The spacer depends on the position in the list, not on whether a later record is shown, so
    // here it ends the row.
    EXPECT_EQ(Occurrences(trailing, kSpacer), 1);
    EXPECT_NE(trailing.find(std::string(kSpacer) + "</tr>"), std::string::npos);
    // An unknown gift first adds nothing.
    EXPECT_EQ(Build({unknown, MarqueeGift{}}), Build({MarqueeGift{}}));
}

TEST(BigGiftMarquee, EveryTextFromTheRecordIsEscaped) {
    MarqueeGift g;
    g.GiverName = "<img src=x onerror=alert(1)>";
    g.ReceiverName = "\"><b>";
    g.Unit = "<i>";
    g.GiftName = "&amp;'";
    g.Message = "<script>x</script>";
    g.RoomName = "</marquee><a href=\"RoomID:1\">";
    const std::string page = Build({g});
    // These fragments never occur in the page's own markup, which writes its attributes with
    // double quotes, so a hit can only come from a record's text.
    for (const char* raw : {"<img src=x", "\"><b>", "<i>", "<script>", "</marquee><a", "'"})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // An entity in the input is escaped again, so the reader sees the literal text &amp; and not a
    // bare ampersand.
    EXPECT_NE(page.find("&amp;amp;"), std::string::npos);
    // The one closing tag left is the page's own.
    EXPECT_EQ(Occurrences(page, "</marquee>"), 1);
}

TEST(BigGiftMarquee, TheTimeHasNoLeadingZeros) {
    EXPECT_EQ(MarqueeDateTime(*ParseDateTimeText("2024-11-25 23:59:00")), " 2024-11-25 23:59:0");
    EXPECT_EQ(MarqueeDateTime(*ParseDateTimeText("2009-01-02 00:00:05")), " 2009-1-2 0:0:5");
}

}  // namespace
}  // namespace kal::room::test
