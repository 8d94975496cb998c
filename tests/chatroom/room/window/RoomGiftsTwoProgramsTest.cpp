// Two real 88vox processes in one room give each other gifts through the gift panel as users
// do: the gift request on the wire byte for byte, the paced gift lines both see, the balances
// on the panels, a gift that asks for a dedication word first, a batch to two members, and
// flash gifts whose still pictures show one after the other.
#include <QByteArray>
#include <QStringList>

#include "TwoProgramsRig.h"
#include "platform/base/Gbk.h"

namespace kal::room::test {
namespace {

constexpr std::uint32_t kHost = 50002;

// A gift request (20020) as the server received it.
struct GiftRequest {
    QByteArray bytes;
    std::uint32_t U32(int at) const {
        return static_cast<std::uint8_t>(bytes[at]) |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
    }
};

// The body of a gift request from +26 as it must be: receiver, gift, count, anonymous flag,
// the dedication word and the room name as GBK short strings of 40 and 50 bytes.
QByteArray GiftBody(std::uint32_t receiver, std::uint32_t gift, std::uint32_t count, bool anonymous,
                    const std::string& word, const std::string& room) {
    QByteArray body;
    const auto u32 = [&body](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) body.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto shortString = [&body](const std::string& utf8, int capacity) {
        const std::string gbk = Gbk::FromUtf8(utf8);
        body.append(static_cast<char>(gbk.size()));
        body.append(QByteArray::fromStdString(gbk));
        body.append(QByteArray(capacity - static_cast<int>(gbk.size()), '\0'));
    };
    u32(receiver);
    u32(gift);
    u32(count);
    body.append(static_cast<char>(anonymous ? 1 : 0));
    shortString(word, 40);
    shortString(room, 50);
    return body;
}

class RoomGiftsTwoPrograms : public TwoProgramsRig {
protected:
    std::vector<GiftRequest> Gifts() {
        std::vector<GiftRequest> gifts;
        for (const std::string& line : ServerLines("gifts"))
            if (line.rfind("GIFT ", 0) == 0)
                gifts.push_back({QByteArray::fromHex(QByteArray::fromStdString(line.substr(5)))});
        return gifts;
    }
    std::vector<GiftRequest> WaitForGifts(std::size_t count) {
        std::vector<GiftRequest> gifts;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                gifts = Gifts();
                return gifts.size() >= count;
            },
            kColdStartMs));
        return gifts;
    }

    // A and B in the room, each seeing the other; A's chat target is B and his panel open.
    void BothInTheRoom(Program& a, Program& b) {
        ASSERT_NO_FATAL_FAILURE(EnterRoom(a));
        ASSERT_NO_FATAL_FAILURE(EnterRoom(b));
        WaitForTree(a, [](const QString& t) { return HasNode(t, kB); });
        WaitForTree(b, [](const QString& t) { return HasNode(t, kA); });
        ASSERT_EQ(a.Ask(QStringLiteral("target %1").arg(kB)), "用户二");
        ASSERT_EQ(a.Ask("givepanel"), "OK");
    }

    // Clicks the gift's icon (the panel brought up first) until the server has `total` gifts:
    // a click within the room's gift spacing is refused with a tip in the private pane, and
    // the next click follows only once the tip shows.
    bool GiveUntilSent(Program& giver, std::int32_t gift, std::size_t total) {
        const auto refusals = [&giver] {
            return PaneWith(giver, "private", "").count("你送礼的速度太快了");
        };
        qsizetype seen = refusals();
        const auto click = [&] {
            return giver.Ask("givepanel") == "OK" &&
                   giver.Ask(QStringLiteral("giftclick %1").arg(gift)) == "OK";
        };
        if (!click()) return false;
        return QTest::qWaitFor(
            [&] {
                if (Gifts().size() >= total) return true;
                if (const qsizetype now = refusals(); now > seen) {
                    seen = now;
                    click();
                }
                return false;
            },
            kColdStartMs);
    }

    // Each gift line of a pane: the piece from "送" up to the end of its total "[共n]".
    static QStringList GiftTotals(const QString& html) {
        QStringList totals;
        for (qsizetype at = html.indexOf("[共"); at >= 0; at = html.indexOf("[共", at + 1))
            totals << html.mid(at, html.indexOf(']', at) - at + 1);
        return totals;
    }
};

TEST_F(RoomGiftsTwoPrograms, AGiftOfThreeGoesOutExactlyAndBothSeeItsLinesInBatchesOfTwo) {
    // Gifts show two to a line here, and the receiver is credited in coins.
    ASSERT_EQ(ServerAnswer("giftshow 200 2 1"), "OK");
    Program& a = Start("a", kA);
    Program& b = Start("b", kB);
    BothInTheRoom(a, b);
    ASSERT_EQ(b.Ask("givepanel"), "OK");
    EXPECT_EQ(b.Ask("giftpanel"), "1|1000|0|鲜花,趣味,豪华,Flash");

    ASSERT_EQ(a.Ask("giftcount 3"), "3");
    ASSERT_EQ(a.Ask("anonymous on"), "OK");
    ASSERT_EQ(a.Ask("giftclick 101"), "OK");
    const std::vector<GiftRequest> gifts = WaitForGifts(1);
    ASSERT_EQ(gifts.size(), 1u);
    const GiftRequest& sent = gifts[0];
    ASSERT_EQ(sent.bytes.size(), 131);
    EXPECT_EQ(sent.U32(4), 20020u);
    EXPECT_EQ(sent.U32(8), kA);
    EXPECT_EQ(sent.U32(12), kRoom);
    EXPECT_EQ(sent.bytes.mid(26).toHex(), GiftBody(kB, 101, 3, true, "", "").toHex());

    // Both see two lines, of 2 and then 3 roses in all (the giver's and receiver's own lines
    // go to the private pane).
    for (Program* p : {&a, &b}) {
        const QString html = PaneWith(*p, "private", "[共3]");
        EXPECT_EQ(GiftTotals(html), QStringList({"[共2]", "[共3]"})) << html.toStdString();
        EXPECT_TRUE(html.contains("GiveMsg"));
        EXPECT_TRUE(html.contains("Gift30/rose.gif"));
    }
    // The balances as the lines ran out: A paid 3 x 10, B got 3 x 8 in coins.
    EXPECT_TRUE(AskUntil(b, "giftpanel", [](const QString& s) {
                    return s.startsWith("1|1024|");
                }).startsWith("1|1024|"));
    EXPECT_TRUE(AskUntil(a, "giftpanel", [](const QString& s) {
                    return s.contains("|970|");
                }).contains("|970|"));
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

TEST_F(RoomGiftsTwoPrograms, ADedicationGiftAsksForTheWordFirstAndABatchSendsOneGiftEach) {
    Program& a = Start("a", kA);
    Program& b = Start("b", kB);
    BothInTheRoom(a, b);

    // The birthday cake asks for a word: nothing leaves before it is given.
    ASSERT_EQ(a.Ask("giftclick 203"), "OK");
    ASSERT_EQ(AskUntil(a, "giftword 生日快乐", [](const QString& s) { return s == "OK"; }), "OK");
    std::vector<GiftRequest> gifts = WaitForGifts(1);
    ASSERT_EQ(gifts.size(), 1u);
    EXPECT_EQ(gifts[0].bytes.mid(26).toHex(),
              GiftBody(kB, 203, 1, false, "生日快乐", "测试房间").toHex());

    // The batch: two members ticked, two gifts of 2 lilies.
    ASSERT_EQ(a.Ask("givepanel"), "OK");
    ASSERT_EQ(a.Ask(QStringLiteral("batch 103 2 %1 %2").arg(kB).arg(kHost)), "OK");
    gifts = WaitForGifts(3);
    ASSERT_EQ(gifts.size(), 3u);
    std::vector<std::uint32_t> receivers;
    for (std::size_t i = 1; i < 3; ++i) {
        receivers.push_back(gifts[i].U32(26));
        EXPECT_EQ(gifts[i].bytes.mid(30).toHex(),
                  GiftBody(0, 103, 2, false, "", "").mid(4).toHex());
    }
    std::sort(receivers.begin(), receivers.end());
    EXPECT_EQ(receivers, (std::vector<std::uint32_t>{kB, kHost}));
    EXPECT_TRUE(PaneWith(b, "private", "Gift30/lily.gif").contains("[共2]"));
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

TEST_F(RoomGiftsTwoPrograms, FlashGiftsShowTheirStillPicturesOneAfterTheOther) {
    Program& a = Start("a", kA);
    Program& b = Start("b", kB);
    BothInTheRoom(a, b);
    ASSERT_EQ(a.Ask("flashwatch"), "OK");
    ASSERT_EQ(b.Ask("flashwatch"), "OK");

    ASSERT_EQ(a.Ask("giftclick 401"), "OK");
    PaneWith(a, "public", "PlayFlash:0");
    // The room takes one gift in 200 ms: a click too soon is refused with a tip, and A clicks
    // again once he has read it.
    ASSERT_TRUE(GiveUntilSent(a, 401, 2));

    // Each program shows the fireworks' still twice, the second once the first has gone.
    for (Program* p : {&a, &b}) {
        EXPECT_TRUE(PaneWith(*p, "public", "PlayFlash:1").contains("Gift30/fireworks.gif"));
        EXPECT_EQ(AskUntil(*p, "flashes", [](const QString& s) { return s.count('|') >= 1; }),
                  "fireworks.gif:0|fireworks.gif:0");
    }
    EXPECT_EQ(Violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kal::room::test
