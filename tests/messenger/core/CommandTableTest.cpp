// The table of command codes and the login answer's record. The dispatcher that the engine
// builds from the table is checked against it in SessionCommandsTest.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "messenger/core/CommandTable.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

TEST(CommandTable, CodesAreUniqueAndEachLayoutHoldsItsCode) {
    std::set<std::uint32_t> seen;
    for (const TCommandCode& entry : kCommandCodes) {
        SCOPED_TRACE(entry.Code);
        EXPECT_TRUE(seen.insert(entry.Code).second) << "listed twice";
        EXPECT_GE(entry.MinSize, kBareCommandSize);
        EXPECT_FALSE(std::string(entry.Meaning).empty());
        EXPECT_EQ(FindCommandCode(entry.Code)->MinSize, entry.MinSize);
    }
    EXPECT_FALSE(FindCommandCode(10099));
    EXPECT_THROW(CommandMinSize(10099), std::logic_error);
}

// --- the login answer -------------------------------------------------------------------------

// The login answer as the server builds it: +14 user id, +18 result, +22 short string failure
// text, +47 the user's 756-byte record.
ByteWriter LoginAnswerPacket(std::uint32_t userId, std::int32_t result, std::string_view text,
                             const TUserRecord& record) {
    ByteWriter w(803);
    w.At(0).U32(kIMMarker).U32(cmd::LoginAnswer).At(14).U32(userId).I32(result);
    Gbk::WriteShortUtf8(w.At(22), text, 24);
    record.Write(w.At(47));
    return w;
}

TEST(LoginAnswer, LayoutAndOffsets) {
    EXPECT_EQ(TLoginAnswer::kSize, 803u);
    EXPECT_EQ(TLoginAnswer::kOffUserID, 14u);
    EXPECT_EQ(TLoginAnswer::kOffResult, 18u);
    EXPECT_EQ(TLoginAnswer::kOffFailureText, 22u);
    EXPECT_EQ(TLoginAnswer::kFailureTextCapacity, 24u);
    EXPECT_EQ(TLoginAnswer::kOffRecord, 47u);
    EXPECT_EQ(FindCommandCode(cmd::LoginAnswer)->MinSize, TLoginAnswer::kSize);
    EXPECT_EQ(FindCommandCode(cmd::LoginAnswer)->Handling, CommandHandling::Login);
}

TEST(LoginAnswer, ReadsEveryFieldAtItsOffset) {
    TUserRecord record;
    record.UserID = 100234;
    record.NickName = "小明";
    record.SessionID = 0x01020304;
    record.LoginValue = 777;
    record.Status = kStatusAway;
    const auto accepted = ParseLoginAnswer(LoginAnswerPacket(100234, 0, "", record).Take());
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->Accepted());
    EXPECT_EQ(accepted->UserID, 100234u);
    EXPECT_EQ(accepted->Record, record);

    const auto refused =
        ParseLoginAnswer(LoginAnswerPacket(100234, -3, "密码错误", TUserRecord{}).Take());
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->Accepted());
    EXPECT_EQ(refused->Result, -3);
    EXPECT_EQ(refused->FailureText, "密码错误");
}

TEST(LoginAnswer, ShortPacketsAndLyingLengthsAreRefusedOrCut) {
    std::vector<std::uint8_t> whole = LoginAnswerPacket(1, 1, "x", TUserRecord{}).Take();
    for (const std::size_t cut :
         {std::size_t{0}, std::size_t{22}, std::size_t{47}, whole.size() - 1})
        EXPECT_FALSE(ParseLoginAnswer(std::span(whole).first(cut))) << cut;
    // A length byte beyond the field reads no further than the field.
    whole[22] = 200;
    std::fill(whole.begin() + 23, whole.begin() + 47, 'a');
    const auto a = ParseLoginAnswer(whole);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FailureText, std::string(24, 'a'));
}

}  // namespace
}  // namespace kal
