/*
 * Pins the 61-byte room invitation record by comparing BuildRoomInvitation with bytes written by
 * hand, then reads a built record back through ParseRoomInvitation. The hand-written bytes catch a
 * layout change made in builder and parser alike, which reading back alone would miss.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/RoomInvitation.h"
#include "messenger/core/UserRecord.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;

TUserRecord Inviter() {
    TUserRecord own;
    own.UserID = 100234;    // 0x0001878A
    own.NickName = "张三";  // GBK D5 C5 C8 FD
    own.PublicAddress = inet_addr("10.1.2.3");
    own.PublicPort = 4321;        // 0x10E1
    own.LoginValue = 0x01020304;  // not part of this record
    own.SessionID = 0x0A0B0C0D;   // overwritten by the nickname field
    return own;
}

// The 61 bytes written out by hand, offset by offset.
Bytes Golden() {
    Bytes b(61, 0);
    // Numbers are little-endian, so the port 0x10E1 is E1 10, but the address keeps its network
    // order, 10 1 2 3.
    const std::uint8_t head[] = {56, 0, 0, 0, 0x8A, 0x75, 0, 0, 10, 1, 2, 3, 0xE1, 0x10};
    std::copy(std::begin(head), std::end(head), b.begin());
    // From offset 18: the id, the nickname's length in GBK bytes (4, at 22), then its bytes from
    // 23.
    const std::uint8_t inviter[] = {0x8A, 0x87, 0x01, 0x00, 4, 0xD5, 0xC5, 0xC8, 0xFD};
    std::copy(std::begin(inviter), std::end(inviter), b.begin() + 18);
    const std::uint8_t tail[] = {0x39, 0x30, 0, 0, 0x40, 0xE2, 0x01, 0};  // 12345, 123456
    std::copy(std::begin(tail), std::end(tail), b.begin() + 53);
    return b;
}

TEST(RoomInvitation, BuildMatchesTheGoldenBytes) {
    const Bytes built = BuildRoomInvitation(Inviter(), 12345, 123456);
    ASSERT_EQ(built.size(), TRoomInvitation::kSize);
    EXPECT_EQ(built, Golden());
}

TEST(RoomInvitation, LongNicknameIsCutToItsThirtyBytesAndLeavesTheIdsInPlace) {
    TUserRecord own = Inviter();
    own.NickName = std::string(40, 'n');
    const Bytes built = BuildRoomInvitation(own, 7, 8);
    ASSERT_EQ(built.size(), 61u);
    // The nickname field covers bytes 23 to 52, so the friend's id must start at 53 and the room's
    // at 57.
    EXPECT_EQ(built[22], 30);
    EXPECT_EQ(built[52], 'n');
    EXPECT_EQ(built[53], 7);
    EXPECT_EQ(built[57], 8);
}

TEST(RoomInvitation, TheFriendReadsBackWhatWasBuilt) {
    const auto inv = ParseRoomInvitation(BuildRoomInvitation(Inviter(), 12345, 123456));
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(inv->InviterID, 100234u);
    EXPECT_EQ(inv->InviterName, "张三");
    EXPECT_EQ(inv->PublicAddress, inet_addr("10.1.2.3"));
    EXPECT_EQ(inv->PublicPort, 4321);
    EXPECT_EQ(inv->FriendID, 12345u);
    EXPECT_EQ(inv->RoomID, 123456u);
}

}  // namespace
}  // namespace kal
