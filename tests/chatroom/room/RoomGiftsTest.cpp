/*
 * Checks the gift handling of a room: the queue that shows gift notices in batches, giving gifts
 * and their answers, paid views of private microphones, big-gift lists and exchanging gift value
 * for coins. The fixture runs the real gifts, private microphone and members areas, linked through
 * the room context, on a small catalogue of its own. Server packets are built field by field and
 * received; the cases then compare the window's recorded lines, the packets sent and the areas'
 * state. EnterWithGifts comes first in the RoomGifts cases, and anything the room or own user must
 * have at entry is set before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RoomRig.h"
#include "chatroom/room/Gift.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomPrivateMics.h"
#include "messenger/core/DateTime.h"

namespace kal::room::test {
namespace {

// The two other members EnterWithGifts puts in the list. Notices use further ids, such as 20009,
// for people who are not in it.
constexpr std::uint32_t kOther = 20002, kThird = 20003;

// The recording window with the gift handling's own calls.
class GiftRoomView : public RecordingRoomView {
public:
    bool GiftMarqueeOn() const override { return MarqueeOn; }
    void ShowLuxuryGifts(const std::vector<TBigGiftRecord>& list) override {
        Log("luxury " + std::to_string(list.size()));
    }
    void AddAllGiftMsg(const std::string& html, std::uint32_t roomId) override {
        Log("allgift " + std::to_string(roomId) + " " + html);
    }
    void ShowUserMoney(std::uint32_t coins) override { Log("money " + std::to_string(coins)); }
    void ShowGiftValue(std::uint32_t value) override { Log("value " + std::to_string(value)); }
    bool GiftAnonymity() const override { return Anonymous; }
    void FlashWhenInactive() override { Log("flash"); }
    std::optional<std::string> AskDedication() override {
        Log("dedication");
        return Word;
    }
    std::optional<TBatchGiftChoice> AskBatchGift(
        const std::vector<const TUserInfo_Chat*>& members) override {
        std::string line = "batch";
        for (const TUserInfo_Chat* m : members) line += " " + std::to_string(m->UserID());
        Log(line);
        return Batch;
    }
    void ShowExchangeGift(std::uint32_t value) override {
        Log("exchange " + std::to_string(value));
    }
    void ShowGiftDetails(TGiftDetail& details) override {
        Log("details " + std::to_string(details.Received().size()) + " " +
            std::to_string(details.Sent().size()));
    }

    bool MarqueeOn = false;
    bool Anonymous = false;
    std::optional<std::string> Word;
    std::optional<TBatchGiftChoice> Batch;
};

// Builds the record through its own fields, so the catalogue is loaded from the same byte form it
// would have in a file.
TGiftRecord CatalogueGift(std::int32_t id, std::string name, std::string category,
                          std::int32_t price, bool dedication) {
    TGiftRecord g;
    g.GiftID = id;
    g.Name = std::move(name);
    g.Category = std::move(category);
    g.Price = price;
    g.Dedication = dedication;
    g.GivePicture = std::to_string(id) + ".bmp";
    g.Picture = std::to_string(id) + ".gif";
    return g;
}

// A gift notice 9083.
struct Notice {
    std::uint32_t Giver = kOther, Receiver = kThird;
    std::string GiverNick = "阿强", ReceiverNick = "小红";
    std::uint32_t Gift = 101, ShownSoFar = 0, Count = 1, Cost = 3, Credit = 2;
    std::uint32_t GiverCoins = 500, GiverValue = 40, ReceiverCoins = 900, ReceiverValue = 70;
    bool InCoins = true;

    RoomPacket Packet() const {
        return Incoming(9083, 140)
            .U32(8, Giver)
            .U32(16, Receiver)
            .ShortString(20, GiverNick, 30)
            .ShortString(51, ReceiverNick, 30)
            .U32(82, Gift)
            .U32(86, ShownSoFar)
            .U32(90, Count)
            .U32(94, Cost)
            .U32(98, Credit)
            .U32(102, GiverCoins)
            .U32(106, GiverValue)
            .U32(110, ReceiverCoins)
            .U32(114, ReceiverValue)
            .U8(118, InCoins ? 1 : 0)
            .ShortString(119, "朵", 4)
            .ShortString(124, "玫瑰", 10)
            .Take();
    }
};

// A big-gift record.
std::array<std::uint8_t, TBigGiftRecord::kSize> BigGift(std::uint32_t key, std::uint16_t kind,
                                                        std::uint32_t gift, std::uint32_t count) {
    // The writer puts the packet code into the first 8 bytes, so the record is built behind them
    // and copied out from there. The time is stored as an 8-byte floating-point date.
    RoomPacketWriter w(TBigGiftRecord::kSize + 8, 0);
    w.U32(8 + TBigGiftRecord::kKey, key)
        .U32(8 + TBigGiftRecord::kGiver, kOther)
        .ShortString(8 + TBigGiftRecord::kGiverName, "阿强", 31)
        .U32(8 + TBigGiftRecord::kReceiver, kThird)
        .ShortString(8 + TBigGiftRecord::kReceiverName, "小红", 31)
        .U32(8 + TBigGiftRecord::kGift, gift)
        .U32(8 + TBigGiftRecord::kCount, count)
        .U16(8 + TBigGiftRecord::kKind, kind);
    ByteWriter time;
    time.F64(EncodeDateTime(2026, 12, 17, 9, 5, 7));
    w.Bytes(8 + TBigGiftRecord::kTime, std::span<const std::uint8_t>(time.Data()));
    std::array<std::uint8_t, TBigGiftRecord::kSize> out{};
    std::copy_n(w.Data().begin() + 8, TBigGiftRecord::kSize, out.begin());
    return out;
}

class RoomGifts : public BasicRoomRig<GiftRoomView> {
protected:
    RoomGifts() {
        std::vector<std::uint8_t> file;
        // Four kinds the cases tell apart: a plain gift, one flagged for a dedication, a cheque
        // that is flagged too, and an animated one used for the marquee.
        for (const TGiftRecord& g : {CatalogueGift(101, "玫瑰", "鲜花", 1, false),
                                     CatalogueGift(203, "生日蛋糕", "趣味", 20, true),
                                     CatalogueGift(304, "支票", "豪华", 10000, true),
                                     CatalogueGift(401, "烟花", "Flash", 100, false)}) {
            const auto bytes = g.Bytes();
            file.insert(file.end(), bytes.begin(), bytes.end());
        }
        catalogue_.LoadBytes(file);
    }

    // The gifts area on the test's catalogue, with the private microphones whose paid views
    // it pays for; entered and joined.
    void EnterWithGifts() {
        // The areas find each other through the pointers set in the context here: gifts end paid
        // views through PrivateMicsArea, for example. The core owns the areas, and gifts_ is valid
        // until the next Make.
        Make([this](TRoomContext& ctx, TRoomView& view) {
            std::vector<std::unique_ptr<TRoomArea>> areas;
            auto gifts = std::make_unique<TRoomGifts>(ctx, view);
            gifts->SetCatalogue(catalogue_);
            ctx.GiftsArea = gifts_ = gifts.get();
            areas.push_back(std::move(gifts));
            auto mics = std::make_unique<TRoomPrivateMics>(ctx, view);
            ctx.PrivateMicsArea = mics.get();
            areas.push_back(std::move(mics));
            auto members = std::make_unique<TRoomMembers>(ctx, view);
            ctx.MembersArea = members.get();
            areas.push_back(std::move(members));
            return areas;
        });
        ASSERT_TRUE(Enter());
        Join();
        Ctx().Members.Add(MakeUser(kOther, "阿强"));
        Ctx().Members.Add(MakeUser(kThird, "小红"));
        // Moves the clock on and throws away what entering and joining sent and showed, so each
        // case starts with empty records.
        clock_.Advance(1000);
        channel_.Take();
        view_.Take();
    }

    // The server grants the own user a private view of `owner`'s microphone of `type`.
    void GrantPrivateView(std::uint32_t owner, std::uint8_t type) {
        // Received like any server packet, so it takes one tick. Times measured from the grant are
        // read after this call.
        Receive(Incoming(20097, 31)
                    .U32(8, kOwnID)
                    .U32(20, owner)
                    .U8(24, type)
                    .U32(25, Ip("127.0.0.2"))
                    .U16(29, 9000));
    }

    std::vector<SentRoomPacket> SentOf(std::uint32_t code) const {
        std::vector<SentRoomPacket> out;
        for (const auto& p : channel_.Sent)
            if (p.Code() == code) out.push_back(p);
        return out;
    }

    // Ticks until `lines` gift lines have shown (at most 100 ticks).
    void TickUntilGiftLines(std::size_t lines) {
        // Gives up quietly after 100 ticks; the caller's comparison then reports the missing
        // lines.
        for (int i = 0; i < 100 && view_.GiftLines.size() < lines; ++i) Tick();
    }

    TGift catalogue_;
    TRoomGifts* gifts_ = nullptr;
};

// --- the display queue ---

TEST_F(RoomGifts, TwentyFiveInBatchesOfTenShowTenTenFiveTakingTurnsWithOtherGifts) {
    // Entries take turns: after a line of ten the own gift goes to the back, the other gift shows
    // its three, and the remaining 10 and 5 follow.
    EnterWithGifts();
    Notice toMe;
    toMe.Receiver = kOwnID;
    toMe.ReceiverNick = "小明";
    toMe.Count = 25;
    toMe.Credit = 2;
    toMe.ReceiverCoins = 1000;
    Notice between;
    between.Count = 3;
    Deliver(toMe.Packet());
    Deliver(between.Packet());
    TickUntilGiftLines(4);

    std::vector<std::string> lines;
    for (const TGiftLine& l : view_.GiftLines)
        lines.push_back(std::to_string(l.ReceiverID) + ":" + std::to_string(l.LineCount) + "/" +
                        std::to_string(l.ShownCount) + "/" + std::to_string(l.RunCount));
    EXPECT_EQ(lines, (std::vector<std::string>{"10001:10/10/10", "20003:3/3/3", "10001:10/20/20",
                                               "10001:5/25/25"}));
    // The own balance counts up with the lines, from the final balance less what is to come.
    EXPECT_EQ(view_.With("money"),
              (std::vector<std::string>{"money 970", "money 990", "money 1000"}));
    EXPECT_TRUE(gifts_->ShowQueue().empty());
    const TGiftLine& first = view_.GiftLines[0];
    EXPECT_EQ(first.GiverNick, "阿强");
    EXPECT_EQ(first.ReceiverNick, "小明");
    EXPECT_EQ(first.Text, "朵");
    EXPECT_EQ(first.GiftID, 101u);
}

TEST_F(RoomGifts, LinesComeNoFasterThanTheRoomsDisplayInterval) {
    // Ticks are 30 ms apart, so the first one at or past 500 ms is the 17th, at 510 ms. That is
    // why the gap may be anything below 530.
    room_.SetGiftShowInterval(500);
    EnterWithGifts();
    Notice n;
    n.Count = 30;
    Deliver(n.Packet());
    std::vector<std::uint32_t> at;
    for (int i = 0; i < 100 && at.size() < 3; ++i) {
        const std::size_t before = view_.GiftLines.size();
        Tick();
        if (view_.GiftLines.size() != before) at.push_back(clock_.Now());
    }
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[1] - at[0], 500u);
    EXPECT_LT(at[1] - at[0], 530u);
    EXPECT_GE(at[2] - at[1], 500u);
}

TEST_F(RoomGifts, ABatchOfZeroShowsAllInOneLineAndRetiresTheEntry) {
    // Taken literally, a batch of zero would show nothing and leave the entry in the queue for
    // good, so zero has to mean the whole count.
    room_.SetGiftsPerLine(0);
    EnterWithGifts();
    Notice n;
    n.Count = 25;
    Deliver(n.Packet());
    Tick(40);
    ASSERT_EQ(view_.GiftLines.size(), 1u);
    EXPECT_EQ(view_.GiftLines[0].LineCount, 25u);
    EXPECT_EQ(view_.GiftLines[0].ShownCount, 25u);
    EXPECT_TRUE(gifts_->ShowQueue().empty());
}

// A server that claims a count no batch run could show in reason gets one line naming it, and
// the chat goes on beside it.
TEST_F(RoomGifts, ACountPastTheLineCapShowsOnceWithTheWholeCountAndChatStillShows) {
    constexpr std::uint32_t kBatch = 10, kCap = kBatch * TRoomGifts::kMaxGiftLines;
    struct Row {
        std::uint32_t count;
        std::size_t lines;
        std::uint32_t firstLineCount;
    };
    // Exactly the cap still runs in batches; one gift more collapses to a single line with the
    // full count. The largest 32-bit value is there because adding a batch to it would wrap round.
    const Row rows[] = {
        {kCap, TRoomGifts::kMaxGiftLines, kBatch},
        {kCap + 1, 1, kCap + 1},
        {0xFFFFFFFF, 1, 0xFFFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        room_.SetGiftsPerLine(kBatch);
        // Builds a new core for each row, so no entry or interval carries over from the row
        // before.
        EnterWithGifts();
        view_.GiftLines.clear();
        Notice n;
        n.Count = row.count;
        Deliver(n.Packet());
        Tick();  // the notice reaches the display queue
        for (int i = 0; i < 5000 && !gifts_->ShowQueue().empty(); ++i) Tick();
        ASSERT_EQ(view_.GiftLines.size(), row.lines);
        EXPECT_EQ(view_.GiftLines[0].LineCount, row.firstLineCount);
        EXPECT_TRUE(gifts_->ShowQueue().empty()) << "the notice is done with";
        Receive(Chat(TRoomMembers::kChat, kOther, 0, false, "still here"));
        EXPECT_EQ(view_.With("public"), (std::vector<std::string>{"public 20002>0 still here"}));
    }
}

TEST_F(RoomGifts, AMemberWhoLeavesTakesHisQueuedLinesAndOnlyThose) {
    EnterWithGifts();
    Notice fromOther;
    fromOther.Count = 50;
    Notice toOther;
    toOther.Giver = 20009;
    toOther.Receiver = kOther;
    toOther.Count = 50;
    Notice unrelated;
    unrelated.Giver = 20009;
    unrelated.Receiver = 20010;
    unrelated.Count = 20;
    // Three ticks take the three notices into the display queue, one packet a tick, before the
    // member leaves.
    for (const Notice& n : {fromOther, toOther, unrelated}) Deliver(n.Packet());
    Tick(3);
    Receive(Incoming(8016, 12).U32(8, kOther));
    // Lines shown before he left are in order; the check concerns those that come afterwards. The
    // unrelated gift must still show, or the loop below would pass on an empty list.
    view_.GiftLines.clear();
    Tick(100);
    ASSERT_FALSE(view_.GiftLines.empty());
    for (const TGiftLine& l : view_.GiftLines) {
        EXPECT_NE(l.GiverID, kOther);
        EXPECT_NE(l.ReceiverID, kOther);
    }
}

// The angle brackets are taken out of a nickname and the rest is kept, so "<b>阿强</b>" becomes
// "b阿强/b". Gifts to and from the own user go to separate tallies.
TEST_F(RoomGifts, NoticesCleanTheNicknamesAndTallyTheOwnGifts) {
    EnterWithGifts();
    Notice toMe;
    toMe.Receiver = kOwnID;
    toMe.GiverNick = "<b>阿强</b>";
    toMe.Count = 4;
    toMe.ReceiverCoins = 777;
    toMe.ReceiverValue = 55;
    RoomPacket p = toMe.Packet();
    Receive(p);
    Notice fromMe;
    fromMe.Giver = kOwnID;
    fromMe.Count = 2;
    fromMe.GiverCoins = 600;
    fromMe.GiverValue = 50;
    Receive(fromMe.Packet());
    Receive(Notice{}.Packet());  // between two others: no tally

    ASSERT_EQ(gifts_->Details().Received().size(), 1u);
    EXPECT_EQ(gifts_->Details().Received()[0].GiverName, "b阿强/b");
    EXPECT_EQ(gifts_->Details().Received()[0].Count, 4u);
    EXPECT_EQ(gifts_->Details().Received()[0].Text, "玫瑰");
    ASSERT_EQ(gifts_->Details().Sent().size(), 1u);
    EXPECT_EQ(gifts_->Details().Sent()[0].ReceiverID, kThird);
    // The record holds the final balances at once; the panel follows the lines.
    EXPECT_EQ(Ctx().OwnUser().Coins(), 600u);
    EXPECT_EQ(Ctx().OwnUser().GiftValue(), 50u);
    EXPECT_EQ(view_.With("flash").size(), 1u);
}

// --- giving ---

TEST_F(RoomGifts, AGiftLeavesAsA131Byte20020ByteForByte) {
    EnterWithGifts();
    view_.Target = kOther;
    view_.Anonymous = true;
    gifts_->GiveGift(101, 9);
    ASSERT_EQ(channel_.Sent.size(), 1u);
    const RoomPacket& sent = channel_.Sent[0].Plain;

    // Zero-filled to the full 131 bytes, so the comparison also requires zeros where no dedication
    // and no room name are written. The head with the session fields ends at 26, followed by
    // receiver, gift, count and the anonymity byte at 38.
    ByteWriter expected(131);
    expected.At(0).U32(824156).U32(20020).U32(kOwnID).U32(kRoomID).U32(0x5000 + kOwnID);
    expected.U32(0x01020304).U16(0x0506);
    expected.U32(kOther).I32(101).I32(9).U8(1);
    EXPECT_EQ(sent, expected.Data());
    EXPECT_TRUE(view_.With("dedication").empty());
    // The gift waits for its answer in the time-out list under its code and receiver.
    EXPECT_EQ(Ctx().OverTime.IndexOf(20020, kOther), 0);
}

TEST_F(RoomGifts, AFlaggedGiftAsksForADedicationThatTravelsWithTheRoomName) {
    EnterWithGifts();
    view_.Target = kOther;
    view_.Word = "生日快乐";
    gifts_->GiveGift(203, 1);
    ASSERT_EQ(view_.With("dedication").size(), 1u);
    ASSERT_EQ(channel_.Sent.size(), 1u);
    const RoomPacketReader r = channel_.Sent[0].Reader();
    EXPECT_EQ(r.U32(30), 203u);
    EXPECT_EQ(r.ShortString(39, 40), "生日快乐");
    // The length byte counts encoded bytes, not characters: four Chinese characters of two bytes
    // each.
    EXPECT_EQ(r.U8(39), 8);  // GBK bytes
    EXPECT_EQ(r.ShortString(80, 50), "大厅一");
}

TEST_F(RoomGifts, ACancelledDedicationSendsNothing) {
    EnterWithGifts();
    view_.Target = kOther;
    // An empty Word is the cancelled dialog, as opposed to a dedication without text.
    view_.Word.reset();
    gifts_->GiveGift(203, 1);
    EXPECT_EQ(view_.With("dedication").size(), 1u);
    EXPECT_TRUE(channel_.Sent.empty());
}

// The cheque's catalogue entry has the dedication flag set, and the dialog must stay away all the
// same. Both length bytes, at 39 and 80, are zero, so the room name is left out too.
TEST_F(RoomGifts, AChequeNeverAsksForADedicationEvenFlagged) {
    EnterWithGifts();
    view_.Target = kOther;
    view_.Word = "never asked";
    gifts_->GiveGift(304, 1);
    EXPECT_TRUE(view_.With("dedication").empty());
    ASSERT_EQ(channel_.Sent.size(), 1u);
    const RoomPacketReader r = channel_.Sent[0].Reader();
    EXPECT_EQ(r.U8(39), 0);
    EXPECT_EQ(r.U8(80), 0);
}

TEST_F(RoomGifts, AGiftWithin200MsOfTheLastIsRefusedHere) {
    EnterWithGifts();
    view_.Target = kOther;
    gifts_->GiveGift(101, 1);
    clock_.Advance(199);
    gifts_->GiveGift(101, 1);
    EXPECT_EQ(SentOf(20020).size(), 1u);
    EXPECT_EQ(view_.With("tip"),
              (std::vector<std::string>{"tip 2 0 你送礼的速度太快了,请休息一会"}));
    // Brings the time since the first gift to exactly 200 ms, which is enough. The refused try 1
    // ms ago does not restart the wait.
    clock_.Advance(1);
    gifts_->GiveGift(101, 1);
    EXPECT_EQ(SentOf(20020).size(), 2u);
}

TEST_F(RoomGifts, ABatchGiftGoesToEachPickedMemberWithoutTheSpacingRule) {
    EnterWithGifts();
    view_.Batch = TBatchGiftChoice{101, 5, {kOther, kThird}};
    // Both gifts leave at the same clock time, which the 200 ms rule of GiveGift would refuse for
    // the second.
    gifts_->BatchGift();
    EXPECT_EQ(view_.With("batch"), (std::vector<std::string>{"batch 20002 20003"}));
    const auto sent = SentOf(20020);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Reader().U32(26), kOther);
    EXPECT_EQ(sent[1].Reader().U32(26), kThird);
    EXPECT_EQ(sent[1].Reader().U32(34), 5u);
}

// Adds the view directly, without a grant. 500 ticks of 30 ms reach the 15 seconds at which the
// first payment is due; dedication and room name stay empty.
TEST_F(RoomGifts, APaidViewPaysGift101TimesTenThroughThePump) {
    EnterWithGifts();
    gifts_->AutoGifts().Add(kOther);
    Tick(15000 / 30);
    const auto sent = SentOf(20020);
    ASSERT_EQ(sent.size(), 1u);
    const RoomPacketReader r = sent[0].Reader();
    EXPECT_EQ(r.U32(26), kOther);
    EXPECT_EQ(r.U32(30), 101u);
    EXPECT_EQ(r.U32(34), 10u);
    EXPECT_EQ(r.U8(39), 0);
    EXPECT_EQ(r.U8(80), 0);
}

// --- answers ---

TEST_F(RoomGifts, GiftAnswersGiveTheirTip) {
    const struct {
        std::uint32_t result;
        const char* tip;  // nullptr: no tip
    } cases[] = {
        {0, nullptr},
        {7, nullptr},
        {1, "房间禁止送礼"},
        {2, "不能给自己送礼"},
        {3, "收礼用户不存在"},
        {4, "送礼速度太快了"},
        {5, "你帐户的余额为0"},
        {6, "你帐户的余额不足送指定数量的礼品，实际送出的礼品数为 4"},
        {19, "你帐户的余额不足送1份礼品"},
        {20, "不能给游客送礼"},
        {21, "号码被查封,你不能送礼"},
        {22, "对方号码被查封,不允许收礼"},
        {9, ""},
    };
    EnterWithGifts();
    view_.Target = kOther;
    for (const auto& c : cases) {
        // Keeps the gifts of successive rounds clear of the 200 ms rule, or the second round would
        // send nothing.
        clock_.Advance(1000);
        gifts_->GiveGift(101, 9);
        ASSERT_EQ(Ctx().OverTime.Count(), 1u);
        view_.Take();
        Receive(Incoming(20021, 63).U32(16, c.result).U32(20, kOther).U32(59, 4));
        const auto tips = view_.With("tip");
        if (c.tip) {
            EXPECT_EQ(tips, (std::vector<std::string>{std::string("tip 1 0 ") + c.tip}))
                << c.result;
        } else {
            EXPECT_TRUE(tips.empty()) << c.result;
        }
        // Whatever the result, the answer must take the request off the waiting list; otherwise a
        // time-out tip would follow an answered gift.
        EXPECT_EQ(Ctx().OverTime.Count(), 0u) << c.result;
    }
}

TEST_F(RoomGifts, APaidViewPaysAt15And75SecondsUnlessTheRightSparesIt) {
    EnterWithGifts();
    GrantPrivateView(kOther, 5);
    const std::uint32_t granted = clock_.Now();
    std::vector<std::uint32_t> paidAt;
    // 2666 ticks, just under 80 seconds: room for the payments at 15 and 75 seconds and none after
    // them.
    for (int i = 0; i < 80000 / 30; ++i) {
        Tick();
        for (const SentRoomPacket& p : channel_.Take()) {
            // Keep-alives leave during this time as well and are passed over.
            if (p.Code() != 20020) continue;
            EXPECT_EQ(p.Reader().U32(26), kOther);
            EXPECT_EQ(p.Reader().U32(30), 101u);
            EXPECT_EQ(p.Reader().U32(34), 10u);
            paidAt.push_back(clock_.Now() - granted);
        }
    }
    ASSERT_EQ(paidAt.size(), 2u);
    // A payment leaves on the first tick at or after its due time, so each may be up to one 30 ms
    // tick late.
    EXPECT_GE(paidAt[0], 15000u);
    EXPECT_LT(paidAt[0], 15030u);
    EXPECT_GE(paidAt[1], 75000u);
    EXPECT_LT(paidAt[1], 75030u);
}

TEST_F(RoomGifts, ThePrivateMicrophoneRightSparesThePaying) {
    // The right sits in the level's flags and is set on the own user's record before entering.
    self_.Level().SetFlag(RankFlag::PrivateMic, true);
    EnterWithGifts();
    GrantPrivateView(kOther, 5);
    Tick(80000 / 30);
    EXPECT_TRUE(SentOf(20020).empty());
}

// A type 5 view is paid for and a type 2 view is not, so an answer about missing coins closes the
// first and leaves the second open, even though both are private panels.
TEST_F(RoomGifts, RunningOutOfCoinsEndsThePaidViewOfTheReceiver) {
    EnterWithGifts();
    GrantPrivateView(kOther, 5);
    GrantPrivateView(kThird, 2);  // watched, but not paid for
    ASSERT_TRUE(gifts_->AutoGifts().Has(kOther));
    channel_.Take();
    view_.Take();
    Receive(Incoming(20021, 63).U32(16, 19).U32(20, kOther));
    EXPECT_FALSE(gifts_->AutoGifts().Has(kOther));
    EXPECT_FALSE(Ctx().PrivateMicsArea->HasPrivatePanel(kOther));
    const auto stops = SentOf(21098);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].Plain.size(), 61u);
    EXPECT_EQ(stops[0].Reader().U32(57), kOther);
    EXPECT_EQ(stops[0].Reader().U32(20), 0u);  // no session fields
    // The longer prefix picks the notice about closing and leaves out the "tip 1" line that the
    // gift answer shows itself.
    EXPECT_EQ(view_.With("tip 2"),
              (std::vector<std::string>{
                  "tip 2 0 你帐户的余额不够，将自动关闭收费私麦视频，请及时冲值。"}));
    // A view that is not paid for is not touched.
    channel_.Take();
    Receive(Incoming(20021, 63).U32(16, 5).U32(20, kThird));
    EXPECT_TRUE(SentOf(21098).empty());
    EXPECT_TRUE(Ctx().PrivateMicsArea->HasPrivatePanel(kThird));
}

TEST_F(RoomGifts, AGiftThatReachesAConfirmMicrophoneAsksForItOnce) {
    room_.SetGiftOpensMic(true);
    EnterWithGifts();
    // Microphone type 4 is the one that needs a confirmation; the third answer names a member
    // without it and must ask for nothing.
    Ctx().Members.Find(kOther)->SetMicType(4);
    Receive(Incoming(20021, 63).U32(16, 7).U32(20, kOther));
    Receive(Incoming(20021, 63).U32(16, 7).U32(20, kOther));
    Receive(Incoming(20021, 63).U32(16, 7).U32(20, kThird));  // not on a confirm microphone
    auto asked = SentOf(20091);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Reader().U32(26), kOther);
    EXPECT_EQ(view_.With("tip 2 0 送礼金额").size(), 1u);
    // Once he has left, a later gift may ask again.
    Receive(Incoming(8016, 12).U32(8, kOther));
    Ctx().Members.Add(MakeUser(kOther, "阿强"))->SetMicType(4);
    Receive(Incoming(20021, 63).U32(16, 7).U32(20, kOther));
    EXPECT_EQ(SentOf(20091).size(), 2u);
}

TEST_F(RoomGifts, AGiftToAMemberAlreadyWatchedOpensNothing) {
    room_.SetGiftOpensMic(true);
    EnterWithGifts();
    Ctx().Members.Find(kOther)->SetMicType(4);
    // The panel is already open when the gift answer comes, so another 20091 would ask for a view
    // the user has.
    GrantPrivateView(kOther, 4);
    channel_.Take();
    Receive(Incoming(20021, 63).U32(16, 7).U32(20, kOther));
    EXPECT_TRUE(SentOf(20091).empty());
}

// --- big gifts ---

TEST_F(RoomGifts, TheBigGiftListTakesMarqueeGiftsApartAndClampsItsCount) {
    EnterWithGifts();
    view_.MarqueeOn = true;
    RoomPacketWriter p = Incoming(8002, 20 + 3 * 216);
    // The count is cut to the records that fit behind the 20-byte head: 648 / 216 = 3.
    p.U32(16, 9);  // claims nine records; three arrived
    // Kind 7 goes to the marquee while that is on, the others to the list. Gift 999 is not in the
    // catalogue, and its record is listed nevertheless.
    p.Bytes(20, BigGift(1, 3, 101, 9))
        .Bytes(236, BigGift(2, 7, 401, 2))
        .Bytes(452, BigGift(3, 1, 999, 1));
    Receive(p);
    ASSERT_EQ(gifts_->BigGifts().size(), 2u);
    EXPECT_EQ(gifts_->BigGifts()[0].Key(), 1u);
    EXPECT_EQ(gifts_->BigGifts()[1].Key(), 3u);
    EXPECT_EQ(gifts_->BigGifts()[0].GiverName(), "阿强");
    // The window is refreshed after each of the three records, so the size stays at 1 when the
    // marquee gift passes.
    EXPECT_EQ(view_.With("luxury"), (std::vector<std::string>{"luxury 1", "luxury 1", "luxury 2"}));
    EXPECT_EQ(view_.With("marquee"), (std::vector<std::string>{"marquee 20002>20003"}));

    // A new list replaces the old one.
    RoomPacketWriter again = Incoming(8002, 20 + 216);
    again.U32(16, 1).Bytes(20, BigGift(5, 1, 101, 1));
    Receive(again);
    ASSERT_EQ(gifts_->BigGifts().size(), 1u);
    EXPECT_EQ(gifts_->BigGifts()[0].Key(), 5u);
}

// With the marquee off, a kind 7 record does not fall back to the list; it shows nowhere.
TEST_F(RoomGifts, MarqueeGiftsAreDroppedWhileTheMarqueeIsOff) {
    EnterWithGifts();
    RoomPacketWriter p = Incoming(8002, 20 + 216);
    p.U32(16, 1).Bytes(20, BigGift(2, 7, 401, 2));
    Receive(p);
    EXPECT_TRUE(view_.With("marquee").empty());
    EXPECT_TRUE(gifts_->BigGifts().empty());
}

// Keeps the whole marquee structure, because the log line holds just giver and receiver and the
// times are what is tested.
class MarqueeRoomView : public GiftRoomView {
public:
    void ShowGiftMarquee(const TGiftMarquee& m) override { Marquees.push_back(m); }
    std::vector<TGiftMarquee> Marquees;
};

class BigGiftTimes : public BasicRoomRig<MarqueeRoomView> {};

TEST_F(BigGiftTimes, TheJoinAnswersGiftsShowTwoDigitYearsAndTheListsFour) {
    TGift catalogue;
    const auto rec = CatalogueGift(401, "烟花", "Flash", 100, false).Bytes();
    catalogue.LoadBytes(rec);
    TRoomGifts* gifts = nullptr;
    // Built by hand with the gifts area alone: without the other areas the join answer's records
    // are all that reaches the window calls checked here.
    Make([&](TRoomContext& ctx, TRoomView& view) {
        std::vector<std::unique_ptr<TRoomArea>> areas;
        auto area = std::make_unique<TRoomGifts>(ctx, view);
        area->SetCatalogue(catalogue);
        gifts = area.get();
        areas.push_back(std::move(area));
        return areas;
    });
    ASSERT_TRUE(Enter());
    view_.MarqueeOn = true;
    RoomPacketWriter join = Incoming(20111, 34 + 2 * 216);
    // The join answer carries its count at 26 and the records from 34, so the second starts at
    // 250. The records have the same form as in 8002, where they start at 20.
    join.U32(26, 2).Bytes(34, BigGift(1, 7, 401, 2)).Bytes(250, BigGift(2, 1, 401, 1));
    Receive(join);
    ASSERT_EQ(view_.Marquees.size(), 1u);
    EXPECT_EQ(view_.Marquees[0].Time, "26-12-17 09-05-07");
    EXPECT_EQ(view_.Marquees[0].Picture, "401.gif");
    EXPECT_EQ(view_.Marquees[0].GiftName, "烟花");
    EXPECT_EQ(view_.Marquees[0].Price, 100u);
    EXPECT_EQ(view_.Marquees[0].Count, 2u);
    EXPECT_EQ(gifts->BigGifts().size(), 1u);
    // Unlike 8002, which refreshes after each record, the join answer shows the list one time when
    // it is done.
    EXPECT_EQ(view_.With("luxury"), (std::vector<std::string>{"luxury 1"}));  // once, at the end

    RoomPacketWriter list = Incoming(8002, 20 + 216);
    list.U32(16, 1).Bytes(20, BigGift(3, 7, 401, 1));
    Receive(list);
    ASSERT_EQ(view_.Marquees.size(), 2u);
    EXPECT_EQ(view_.Marquees[1].Time, "2026-12-17 09-05-07");
}

// The names pass two steps: angle brackets are removed, then what remains is escaped, so "红&"
// appears as "红&amp;". The room id comes from the packet, not from the room the user is in.
TEST_F(RoomGifts, ABigGiftInAnyRoomBecomesAnEscapedLoudspeakerLine) {
    EnterWithGifts();
    RoomPacketWriter p = Incoming(8004, 94);
    p.U32(8, kOther).U32(16, 333).U32(20, kThird).ShortString(24, "<i>强</i>", 30);
    p.ShortString(55, "红&", 30).U32(86, 101).U32(90, 99);
    Receive(p);
    const auto lines = view_.With("allgift");
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected =
        "allgift 333 系统提示：i强/i[20002]在333房间给红&amp;[20003]赠送99个玫瑰, "
        "感谢i强/i[20002]对本房间的支持！";
    EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
    // A date and time of the form "2026-12-17 09-05-07" is 19 characters long. Its value depends
    // on the moment, so the length alone is compared.
    EXPECT_EQ(lines[0].size(), expected.size() + 19);  // the date and time

    // The line needs the gift's name from the catalogue, so an unknown gift gives no line at all.
    p.U32(86, 555);  // not in the catalogue
    Receive(p);
    EXPECT_EQ(view_.With("allgift").size(), 1u);
}

// --- balances, exchange, paid private microphone ---

TEST_F(RoomGifts, TheServersCoinBalanceIsTheOwn) {
    EnterWithGifts();
    Receive(Incoming(10140, 24).U32(20, 4321));
    EXPECT_EQ(Ctx().OwnUser().Coins(), 4321u);
    EXPECT_EQ(view_.With("money"), (std::vector<std::string>{"money 4321"}));
}

TEST_F(RoomGifts, ExchangingNeedsTheRightThenSends20030) {
    EnterWithGifts();
    gifts_->ExChange();
    EXPECT_EQ(view_.With("tip"), (std::vector<std::string>{"tip 1 0 您没有兑换礼品的权限！"}));
    EXPECT_TRUE(view_.With("exchange").empty());

    // The right to exchange is a flag of the role, unlike the private microphone right above,
    // which belongs to the level.
    Ctx().OwnUser().Role().SetFlag(RankFlag::ExchangeGifts, true);
    Ctx().OwnUser().SetGiftValue(800);
    gifts_->ExChange();
    EXPECT_EQ(view_.With("exchange"), (std::vector<std::string>{"exchange 800"}));
    gifts_->SendExchange(300, "secret");
    ASSERT_EQ(channel_.Sent.size(), 1u);
    const SentRoomPacket& sent = channel_.Sent[0];
    EXPECT_EQ(sent.Code(), 20030u);
    EXPECT_EQ(sent.Plain.size(), 63u);
    // The password is a length byte at 26 with a field of 32, which puts the value at 59 and the
    // end at 63.
    EXPECT_EQ(sent.Reader().ShortString(26, 32), "secret");
    EXPECT_EQ(sent.Reader().U32(59), 300u);
    EXPECT_EQ(Ctx().OverTime.IndexOf(20030, kOwnID), 0);
}

TEST_F(RoomGifts, ExchangeAnswers) {
    const struct {
        std::uint32_t result;
        std::string tip;
    } cases[] = {
        {1, "tip 2 0 兑换密码错误！"},
        {2, "tip 2 0 礼品价值小于0！"},
        {3, "tip 2 0 兑换礼品价值 小于 最低兑换数量！"},
        {4, "tip 2 0 兑换礼品价值 大于 当前礼品价值！"},
    };
    EnterWithGifts();
    for (const auto& c : cases) {
        view_.Take();
        Receive(Incoming(20031, 28).U32(8, kOwnID).U32(16, c.result).U32(20, 10).U32(24, 20));
        EXPECT_EQ(view_.With("tip"), std::vector<std::string>{c.tip}) << c.result;
    }
    // The refused answers carried 10 and 20 in their amounts, and none of that may reach the
    // balance.
    EXPECT_EQ(Ctx().OwnUser().Coins(), 0u);

    Ctx().OwnUser().SetCoins(100);
    Ctx().OwnUser().SetGiftValue(800);
    Ctx().OverTime.Add(20030, kOwnID);
    view_.Take();
    // Offset 20 is what is added to the coins, 100 + 150 = 250, and offset 24 what is taken from
    // the gift value, 800 - 300 = 500.
    Receive(Incoming(20031, 28).U32(8, kOwnID).U32(16, 0).U32(20, 150).U32(24, 300));
    EXPECT_EQ(Ctx().OwnUser().Coins(), 250u);
    EXPECT_EQ(Ctx().OwnUser().GiftValue(), 500u);
    EXPECT_EQ(Ctx().OverTime.Count(), 0u);
    EXPECT_EQ(view_.Take(),
              (std::vector<std::string>{"tip 1 0 提示: 兑换成功!", "money 250", "value 500",
                                        "box 提示 提示: 你成功将 300 礼品兑换成 150 虚拟币"}));
}

TEST_F(RoomGifts, APaidMicrophonesPriceIsAskedAndPaidWith21105) {
    EnterWithGifts();
    view_.Answer = true;
    // Only the low 16 bits of the count are used: 0x1000A is 65546, and the question and the
    // payment both say 10.
    Receive(Incoming(21101, 28).U32(16, kOther).U32(20, 101).U32(24, 0x1000A));
    EXPECT_EQ(view_.With("ask"),
              (std::vector<std::string>{"ask 查看密麦 查看该用户私麦,需要向其赠送[10]个[玫瑰]"}));
    ASSERT_EQ(channel_.Sent.size(), 1u);
    const RoomPacket& sent = channel_.Sent[0].Plain;
    ByteWriter expected(43);
    expected.At(0).U32(824156).U32(21105).U32(kOwnID).U32(kRoomID).U32(0x5000 + kOwnID);
    // Here the session fields come after receiver, gift and count, at 32 and 36, and not at 20 as
    // in the other packets. The last five bytes are zero.
    expected.U32(kOther).I32(101).I32(10).U32(0x01020304).U16(0x0506);
    EXPECT_EQ(sent, expected.Data());

    view_.Answer = false;
    Receive(Incoming(21101, 28).U32(16, kOther).U32(20, 101).U32(24, 1));
    EXPECT_EQ(channel_.Sent.size(), 1u);

    view_.Take();
    // Without a catalogue entry there is no name to ask with, so a tip takes the place of the
    // question.
    Receive(Incoming(21101, 28).U32(16, kOther).U32(20, 777).U32(24, 1));
    EXPECT_EQ(view_.Take(), (std::vector<std::string>{"tip 2 0 获得收费麦礼品信息失败，请重试！"}));
}

// The answer always has a balance at 38, but it is taken over just for result 19, the only case
// with a "money" line. Result 3 has no text and changes nothing.
TEST_F(RoomGifts, PaidMicrophoneGiftAnswers) {
    EnterWithGifts();
    const struct {
        std::uint8_t result;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {"tip 2 0 发送收费麦礼品成功！"}},
        {1, {"tip 2 0 当前用户已经不在收费麦，送礼失败，连接收费麦失败！"}},
        {19, {"tip 2 0 余额不够，发送收费麦礼品失败，连接收费麦失败！", "money 12"}},
        {3, {}},
    };
    for (const auto& c : cases) {
        view_.Take();
        Receive(Incoming(21106, 43).U32(38, 12).U8(42, c.result));
        EXPECT_EQ(view_.Take(), c.lines) << int(c.result);
    }
    EXPECT_EQ(Ctx().OwnUser().Coins(), 12u);
}

TEST_F(RoomGifts, TheDetailsWindowShowsTheTallies) {
    EnterWithGifts();
    Notice toMe;
    toMe.Receiver = kOwnID;
    Receive(toMe.Packet());
    view_.Take();
    gifts_->ShowGiveList();
    EXPECT_EQ(view_.Take(), (std::vector<std::string>{"details 1 0"}));
}

// --- hostile packets ---

TEST_F(RoomGifts, NicknamesThatClaimMoreThanTheirFieldsStayInsideIt) {
    EnterWithGifts();
    Notice n;
    n.Receiver = kOwnID;
    RoomPacket p = n.Packet();
    // The length byte claims more than the 30 bytes of the field. Reading has to stop at the
    // field's end, or the name would run on into the next one.
    p[20] = 0xFF;  // giver nickname claims 255 bytes
    std::fill(p.begin() + 21, p.begin() + 51, std::uint8_t{'<'});
    p[51] = 0xFF;
    std::fill(p.begin() + 52, p.begin() + 82, std::uint8_t{'a'});
    Receive(p);
    // The entry is still queued because the pump runs its gift step before it handles the packet
    // of the same tick.
    ASSERT_EQ(gifts_->ShowQueue().size(), 1u);
    // The name was all "<", so nothing remains after cleaning; the other is cut at 30 characters.
    EXPECT_EQ(gifts_->ShowQueue()[0].GiverName, "");
    EXPECT_EQ(gifts_->ShowQueue()[0].ReceiverName, std::string(30, 'a'));
    EXPECT_EQ(gifts_->ShowQueue()[0].GiftID, 101u);  // the field after the names is untouched
    EXPECT_EQ(gifts_->Details().Received().size(), 1u);
}

TEST_F(RoomGifts, PacketsOneByteShortReachNoGiftHandler) {
    EnterWithGifts();
    const struct {
        std::uint32_t code;
        std::size_t minimum;
    } cases[] = {{20021, 63}, {9083, 140}, {8004, 94},  {8002, 20},
                 {10140, 24}, {20031, 28}, {21101, 28}, {21106, 43}};
    // Sizes are one below each code's minimum, so the dispatcher turns the packets away before any
    // gift handler could read past the end.
    for (const auto& c : cases) {
        Receive(Incoming(c.code, c.minimum - 1).U32(8, kOwnID));
        EXPECT_TRUE(view_.Take().empty()) << c.code;
    }
    EXPECT_TRUE(gifts_->ShowQueue().empty());
    EXPECT_TRUE(channel_.Sent.empty());
}

// --- records ---

TEST(GiftShowEntry, FieldsSitAtTheirOffsets) {
    Notice n;
    // Gift and counters get values that differ from each other, so swapped fields would be
    // noticed.
    n.Gift = 0x0A0B0C0D;
    n.ShownSoFar = 7;
    n.Count = 25;
    const RoomPacket p = n.Packet();
    TGiftShowEntry e = TGiftShowEntry::FromNotice(RoomPacketReader(p));
    e.RunCount = 0x11;
    const auto b = e.Bytes();
    const RoomPacketReader r(b);
    EXPECT_EQ(r.U32(0), kOther);
    EXPECT_EQ(r.ShortString(4, 30), "阿强");
    EXPECT_EQ(r.U32(35), kThird);
    EXPECT_EQ(r.ShortString(39, 30), "小红");
    EXPECT_EQ(r.U32(92), 0x0A0B0C0Du);
    // The entry has the count before the number shown, the reverse of the notice packet, where
    // shown is at 86 and count at 90.
    EXPECT_EQ(r.U32(96), 25u);
    EXPECT_EQ(r.U32(100), 7u);
    EXPECT_EQ(r.U32(104), 3u);
    EXPECT_EQ(r.U32(108), 2u);
    EXPECT_EQ(r.U32(112), 500u);
    EXPECT_EQ(r.U32(116), 40u);
    EXPECT_EQ(r.U32(120), 900u);
    EXPECT_EQ(r.U32(124), 70u);
    EXPECT_EQ(r.U8(128), 1);
    EXPECT_EQ(r.ShortString(129, 4), "朵");
    EXPECT_EQ(r.ShortString(134, 10), "玫瑰");
    EXPECT_EQ(r.U8(145), 0);
    EXPECT_EQ(r.U32(146), 0x11u);
}

}  // namespace
}  // namespace kal::room::test
