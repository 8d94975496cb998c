// The registration's wire records and the receive filter of the chat room's channels.
#include <gtest/gtest.h>

#include "chatroom/hall/RegisterInfo.h"
#include "chatroom/hall/RoomPacketQueue.h"
#include "chatroom/hall/kalEncrypt.h"
#include "peers/HallServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room {
namespace {

// Given to the ciphers directly, so these tests need no key file.
constexpr char kKey[] = "T3st-R00m-Pack3t-key-of-the-tests";

// Reads a length byte and its text with a reader of its own, so the caller's reader keeps its
// position. A field takes capacity plus one bytes: the nickname at 24 with capacity 30 ends where
// the digest starts, at 55.
std::string ShortAt(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                    std::size_t capacity) {
    ByteReader r(bytes);
    r.At(offset);
    return Gbk::ReadShort(r, capacity);
}

TEST(RegisterRecord, TheRequestPutsEachFieldAtItsOffsetCutToItsCapacity) {
    TRegisterInfo info;
    info.NickName = "一二三四五六七八九十一二三四五六";  // 32 GBK bytes: cut to 30
    info.PasswordDigest = "0123456789abcdef0123456789abcdef";
    info.Head = 7;
    info.Sex = 1;
    info.Age = 42;
    info.Country = "中国";
    info.Province = "浙江";
    info.Phone = "0571-1234";
    info.Mobile = "13800000000";
    info.Email = "a@b.cn";
    info.QQ = "10000";
    info.Note = std::string(300, 'n');
    const auto bytes = BuildRegisterRequest(info);
    ASSERT_EQ(bytes.size(), 573u);
    ByteReader r(bytes);
    EXPECT_EQ(r.U32(), 824156u);
    EXPECT_EQ(r.U32(), 10001u);
    for (std::size_t i = 8; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;  // gap and id 0
    // The cut at 30 bytes falls between two-byte characters, so fifteen whole ones are left.
    EXPECT_EQ(Gbk::ToUtf8(ShortAt(bytes, 24, 30)), "一二三四五六七八九十一二三四五");
    EXPECT_EQ(ShortAt(bytes, 55, 32), info.PasswordDigest);
    // Three words in a row fill 88 to 93, and the country's length byte follows at 94.
    EXPECT_EQ(r.At(88).U16(), 7);
    EXPECT_EQ(r.U16(), 1);
    EXPECT_EQ(r.U16(), 42);
    EXPECT_EQ(Gbk::ToUtf8(ShortAt(bytes, 94, 50)), "中国");
    EXPECT_EQ(Gbk::ToUtf8(ShortAt(bytes, 145, 50)), "浙江");
    EXPECT_EQ(ShortAt(bytes, 196, 30), "0571-1234");
    EXPECT_EQ(ShortAt(bytes, 227, 30), "13800000000");
    EXPECT_EQ(ShortAt(bytes, 258, 30), "a@b.cn");
    EXPECT_EQ(ShortAt(bytes, 289, 30), "10000");
    // 300 letters are cut to 250; after the length byte they end at 570, just before the trailing
    // word at 571.
    EXPECT_EQ(ShortAt(bytes, 320, 250), std::string(250, 'n'));
    EXPECT_EQ(r.At(571).U16(), 0);
}

// The result is signed, so -3 must survive. One missing byte is enough for a refusal, and so is
// another code in a longer packet.
TEST(RegisterRecord, OnlyAWhole10002IsAnAnswer) {
    const auto answer = ParseRegisterAnswer(kal::test::HallRegisterAnswer(-3, 77));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Result, -3);
    EXPECT_EQ(answer->UserID, 77u);
    auto shorter = kal::test::HallRegisterAnswer(0, 77);
    shorter.pop_back();
    EXPECT_FALSE(ParseRegisterAnswer(shorter));
    EXPECT_FALSE(ParseRegisterAnswer(kal::test::HallPacketOf(10001, 573)));
}

TEST(RoomPacketQueue, OnlySoundPacketsAreQueuedInArrivalOrder) {
    TEncrypt cipher(kKey);
    TRoomPacketQueue queue(cipher);
    // The filter drops what is no hall packet; a packet that only lacks its fields passes it
    // and is refused by its reader.
    for (const auto& hostile : kal::test::HallHostilePackets(10002)) {
        // A copy, because Encrypt works in place and the script is const.
        auto bytes = hostile.bytes;
        if (hostile.encipher) cipher.Encrypt(bytes);
        const bool queued = queue.Accept(1, 2, bytes.data(), bytes.size());
        EXPECT_EQ(queued, hostile.what == "the code alone without its fields") << hostile.what;
        // Taking the packet also empties the queue again for the size check after the loop.
        if (queued) EXPECT_FALSE(ParseRegisterAnswer(queue.Take()->bytes)) << hostile.what;
    }
    EXPECT_EQ(queue.Size(), 0u);
    // 99999 passes too: the filter accepts a code without knowing it.
    for (std::uint32_t code : {10002u, 99999u}) {
        auto bytes = kal::test::HallPacketOf(code, 12);
        cipher.Encrypt(bytes);
        EXPECT_TRUE(queue.Accept(0x0100007F, 23456, bytes.data(), bytes.size()));
    }
    const auto first = queue.Take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Code(), 10002u);
    EXPECT_EQ(first->ip, 0x0100007Fu);
    EXPECT_EQ(first->port, 23456);
    EXPECT_EQ(first->bytes.size(), 12u);
    EXPECT_EQ(queue.Take()->Code(), 99999u);
    EXPECT_FALSE(queue.Take());
}

// A sender faster than the pump: the queue keeps its bounds, lets chat lines (9013 here) go
// first, oldest first, and says once that it dropped something.
TEST(RoomPacketQueue, PastItsBoundsChatGivesWayFirstAndTheDropIsToldOnce) {
    constexpr std::uint32_t kChat = 9013, kJoin = 8041;
    TEncrypt cipher(kKey);
    TRoomPacketQueue queue(cipher, {kChat});
    // Puts a 16-bit tag into bytes 8 and 9, low byte first, before enciphering, so a packet can be
    // recognised when it is taken out. Tag 1010 is stored as 242 and 3.
    auto accept = [&](std::uint32_t code, std::size_t size, std::uint32_t tag) {
        auto bytes = kal::test::HallPacketOf(code, size);
        bytes[8] = static_cast<std::uint8_t>(tag);
        bytes[9] = static_cast<std::uint8_t>(tag >> 8);
        cipher.Encrypt(bytes);
        return queue.Accept(1, 2, bytes.data(), bytes.size());
    };
    auto tagOf = [](const TRoomPacket& p) { return p.bytes[8] | p.bytes[9] << 8; };
    // The two halves fill the queue exactly only while kMaxPackets is even; the count of ten drops
    // below relies on it.
    const std::size_t half = TRoomPacketQueue::kMaxPackets / 2;
    for (std::uint32_t i = 0; i < half; ++i) ASSERT_TRUE(accept(kJoin, 64, i));
    for (std::uint32_t i = 0; i < half; ++i) ASSERT_TRUE(accept(kChat, 64, 1000 + i));
    EXPECT_FALSE(queue.TakeDropNotice()) << "nothing dropped yet";
    // Ten more joins: the ten oldest chat lines go, every join stays.
    for (std::uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(accept(kJoin, 64, 500 + i));
    EXPECT_EQ(queue.Size(), TRoomPacketQueue::kMaxPackets);
    EXPECT_EQ(queue.Dropped(), 10u);
    EXPECT_TRUE(queue.TakeDropNotice());
    EXPECT_FALSE(queue.TakeDropNotice()) << "told once";
    std::vector<int> chats;
    std::size_t joins = 0;
    while (const auto p = queue.Take()) {
        if (p->Code() == kChat) chats.push_back(tagOf(*p));
        joins += p->Code() == kJoin;
    }
    EXPECT_EQ(joins, half + 10);
    ASSERT_EQ(chats.size(), half - 10);
    // Chat tags started at 1000 and ten went, so 1010 is now the oldest.
    EXPECT_EQ(chats.front(), 1010) << "the oldest chat lines went";
    EXPECT_EQ(queue.Bytes(), 0u);

    // Nothing that may give way: the oldest packet of all goes.
    for (std::uint32_t i = 0; i <= TRoomPacketQueue::kMaxPackets; ++i) accept(kJoin, 64, i);
    EXPECT_EQ(queue.Size(), TRoomPacketQueue::kMaxPackets);
    EXPECT_EQ(tagOf(*queue.Take()), 1);
    EXPECT_FALSE(queue.TakeDropNotice()) << "still told only once";
    // Emptying the queue with Take did not renew the notice; Clear does, and it also resets the
    // drop count.
    queue.Clear();
    EXPECT_EQ(queue.Dropped(), 0u);
    EXPECT_EQ(queue.Bytes(), 0u);

    // The byte bound holds with few, large packets; after Clear a drop is told again.
    const std::size_t large = 60000;
    // 20 packets of 60000 bytes make 1,200,000 bytes, which must be over kMaxBytes for a drop to
    // happen. What stays is the number of whole packets that fit.
    for (std::uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(accept(kJoin, large, i));
    EXPECT_LE(queue.Bytes(), TRoomPacketQueue::kMaxBytes);
    EXPECT_EQ(queue.Size(), TRoomPacketQueue::kMaxBytes / large);
    EXPECT_TRUE(queue.TakeDropNotice());
}

}  // namespace
}  // namespace kal::room
