/*
 * Checks the 504-byte user record against its fixed offsets. Setters, getters and Parse all work
 * on the bytes that Data shows, so a test writes through one side and looks at the other. Numbers
 * lie low byte first, and strings have a length byte in front and a fixed capacity.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "chatroom/hall/HallUserInfo.h"

namespace kal::room {
namespace {

TEST(HallUserInfoTest, FieldsSitAtTheirOffsets) {
    THallUserInfo info;
    info.SetUserID(0x01020304);
    info.SetPasswordDigest("0123456789abcdef0123456789abcdefEXTRA");
    info.SetNickName("小明");
    info.SetHasCamera(true);
    info.SetSession(0xA1B2C3D4, 0xE5F6);
    const auto& b = info.Data();
    EXPECT_EQ(b.size(), 504u);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(b[4], 32);  // the digest, cut to its 32 characters
    EXPECT_EQ(b[5], '0');
    // The 32 characters fill bytes 5 to 36, so this is the last one kept.
    EXPECT_EQ(b[36], 'f');
    EXPECT_EQ(b[70], 4);  // two GBK characters
    EXPECT_EQ(b[71], 0xD0);
    EXPECT_EQ(b[117], 1);
    EXPECT_EQ(b[492], 0xD4);
    EXPECT_EQ(b[495], 0xA1);
    EXPECT_EQ(b[496], 0xF6);
    EXPECT_EQ(b[497], 0xE5);
    EXPECT_EQ(info.PasswordDigest(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(info.NickName(), "小明");
    EXPECT_EQ(info.SessionValue(), 0xA1B2C3D4u);
    EXPECT_EQ(info.SessionWord(), 0xE5F6);
}

TEST(HallUserInfoTest, ParseTakesTheWholeRecordAndKeepsEveryByte) {
    std::vector<std::uint8_t> answer(504 + 10);
    // Byte n holds n modulo 256, so a value tells where it was read: offset 413 holds 413 - 256 =
    // 157.
    std::iota(answer.begin(), answer.end(), 0);
    answer[4] = 200;  // a digest length beyond its capacity reads as 32 characters
    answer[70] = 3;
    const auto info = THallUserInfo::Parse(answer);
    ASSERT_TRUE(info);
    EXPECT_TRUE(std::equal(info->Data().begin(), info->Data().end(), answer.begin()));
    EXPECT_EQ(info->UserID(), 0x03020100u);
    EXPECT_EQ(info->PasswordDigest().size(), 32u);
    EXPECT_EQ(info->HideLogin(), static_cast<std::uint8_t>(413));
    EXPECT_EQ(info->LoginValue(), 0xEBEAE9E8u);  // bytes 488..491 = 232..235
    // One byte short of the record is refused; the ten extra bytes above are ignored.
    EXPECT_FALSE(THallUserInfo::Parse(std::span(answer).first(503)));
}

TEST(HallUserInfoTest, ANicknameIsCutToThirtyGbkBytesOnACharacterBoundary) {
    THallUserInfo info;
    info.SetNickName("一二三四五六七八九十一二三四五六");  // 16 characters, 32 GBK bytes
    // Fifteen two-byte characters fill the 30 bytes, and the sixteenth is dropped whole.
    EXPECT_EQ(info.Data()[70], 30);
    EXPECT_EQ(info.NickName(), "一二三四五六七八九十一二三四五");
}

}  // namespace
}  // namespace kal::room
