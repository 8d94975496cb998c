/*
 * Checks the gift detail record in its binary form and the two lists that add such records up, one
 * for gifts received and one for gifts sent. Detail builds the records, with costs derived from
 * the count so that the sums can be checked. The lists are filled and cleared independently of
 * each other.
 */
#include <gtest/gtest.h>

#include "chatroom/room/GiftDetail.h"

namespace kal::room::test {
namespace {

TGiftDetailRec Detail(std::uint32_t giver, std::string giverName, std::uint32_t receiver,
                      std::string receiverName, std::uint32_t gift, std::uint32_t count) {
    TGiftDetailRec d;
    d.GiverID = giver;
    d.GiverName = std::move(giverName);
    d.ReceiverID = receiver;
    d.ReceiverName = std::move(receiverName);
    d.GiftID = gift;
    d.Text = "玫瑰";
    d.Count = count;
    // Two per piece for the giver and one for the receiver keeps the two totals apart, so a mix-up
    // of the fields would show.
    d.GiverCost = 2 * count;
    d.ReceiverCredit = count;
    return d;
}

// Numbers are stored low byte first, so 0x11223344 starts with 0x44. Names are a length byte plus
// 30 bytes, which puts the receiver's id at 4 + 31 = 35, and the text has 10 bytes after its
// length. The lengths count GBK bytes: 2 for 甲 and 4 for 玫瑰.
TEST(GiftDetailRecord, FieldsSitAtTheirOffsets) {
    TGiftDetailRec d = Detail(0x11223344, "甲", 0x55667788, "乙", 101, 25);
    const auto bytes = d.Bytes();
    ASSERT_EQ(bytes.size(), 97u);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[35], 0x88);
    EXPECT_EQ(bytes[39], 2);
    EXPECT_EQ(bytes[70], 101);
    EXPECT_EQ(bytes[74], 4);
    EXPECT_EQ(bytes[85], 25);
    EXPECT_EQ(bytes[89], 50);
    EXPECT_EQ(bytes[93], 25);
    const TGiftDetailRec back = TGiftDetailRec::Parse(bytes);
    EXPECT_EQ(back.GiverName, "甲");
    EXPECT_EQ(back.ReceiverName, "乙");
    EXPECT_EQ(back.Text, "玫瑰");
    EXPECT_EQ(back.ReceiverID, 0x55667788u);
    EXPECT_EQ(back.ReceiverCredit, 25u);
}

TEST(GiftDetail, TheSameGiftFromTwoGiversIsOneLineWithTheFirstGiversName) {
    TGiftDetail details;
    details.AddReceived(Detail(1, "甲", 9, "我", 101, 3));
    details.AddReceived(Detail(2, "乙", 9, "我", 101, 4));
    details.AddReceived(Detail(2, "乙", 9, "我", 102, 1));
    ASSERT_EQ(details.Received().size(), 2u);
    EXPECT_EQ(details.Received()[0].GiverName, "甲");
    // Count, cost and credit are all summed: 3 + 4 = 7 pieces, 6 + 8 = 14 paid and 3 + 4 = 7
    // credited.
    EXPECT_EQ(details.Received()[0].Count, 7u);
    EXPECT_EQ(details.Received()[0].GiverCost, 14u);
    EXPECT_EQ(details.Received()[0].ReceiverCredit, 7u);
    EXPECT_EQ(details.Received()[1].GiftID, 102u);
    EXPECT_TRUE(details.Sent().empty());
}

// The receiver is not part of the key, so gifts to two people share one line, which keeps the
// first receiver's name.
TEST(GiftDetail, SentGiftsAreKeyedByGiverAndGift) {
    TGiftDetail details;
    details.AddSent(Detail(9, "我", 1, "甲", 101, 3));
    details.AddSent(Detail(9, "我", 2, "乙", 101, 2));
    ASSERT_EQ(details.Sent().size(), 1u);
    EXPECT_EQ(details.Sent()[0].ReceiverName, "甲");
    EXPECT_EQ(details.Sent()[0].Count, 5u);
}

TEST(GiftDetail, EmptyingOneListLeavesTheOther) {
    TGiftDetail details;
    details.AddReceived(Detail(1, "甲", 9, "我", 101, 3));
    details.AddSent(Detail(9, "我", 1, "甲", 101, 3));
    details.ClearReceived();
    EXPECT_TRUE(details.Received().empty());
    EXPECT_EQ(details.Sent().size(), 1u);
}

}  // namespace
}  // namespace kal::room::test
