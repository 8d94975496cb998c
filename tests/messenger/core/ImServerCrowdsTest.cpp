// The scripted server's checks of the crowd requests: the client's records pass, and a lost
// window token, a wrong marker or a stray byte is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImRequestCases.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/UserRecord.h"
#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"

namespace kal::test {
namespace {

using Packet = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Not zero, because the checks name a token of 0 as a fault in the create and remove requests;
// leaving a crowd is the listed request that passes with 0.
constexpr std::uint32_t kToken = 0x51;

// The faulty packets made by With differ from a built one in a single byte. A 0 at +26 turns the
// marker's FF FF FF FF into 00 FF FF FF, and a 31 at +30 changes the claimed length of the name
// while the name's own bytes stay as they were.
const std::vector<ImRequestCase> kCrowdCases = {
    {"create", [] { return BuildCreateCrowd(ImOwnUser(), kToken, "群", "简介"); }, nullptr},
    {"create without a token", [] { return BuildCreateCrowd(ImOwnUser(), 0, "群", ""); },
     "window token at +14 is 0"},
    {"create without -1",
     [] { return With(BuildCreateCrowd(ImOwnUser(), kToken, "群", ""), 26, 0); },
     "marker -1 at +26"},
    {"create with a long name claimed",
     [] { return With(BuildCreateCrowd(ImOwnUser(), kToken, "群", ""), 30, 31); },
     "at +30 claims 31"},
    {"set information", [] { return BuildSetCrowdInfo(kToken, 5002, "名", "新简介"); }, nullptr},
    {"set information with a stray byte",
     [] { return With(BuildSetCrowdInfo(kToken, 5002, "名", ""), 20, 1); }, "at +20"},
    {"set administrator", [] { return BuildAddCrowdAdmin(ImOwnUser(), kToken, 5002, 10002); },
     nullptr},
    {"cancel administrator", [] { return BuildDelCrowdAdmin(ImOwnUser(), kToken, 5002, 10002); },
     nullptr},
    {"add member", [] { return BuildAddCrowdMember(ImOwnUser(), kToken, 5002, 10002); }, nullptr},
    {"remove member", [] { return BuildDelCrowdMember(ImOwnUser(), kToken, 5002, 10002); },
     nullptr},
    {"remove member without a token",
     [] { return BuildDelCrowdMember(ImOwnUser(), 0, 5002, 10002); }, "window token at +14 is 0"},
    {"remove member with the ids swapped",
     [] {
         ByteWriter w;
         w.Bytes(BuildDelCrowdMember(ImOwnUser(), kToken, 5002, 10002));
         // Goes back into the copied record and writes 12345 at +18 and 777001 at +22, the reverse
         // of what the check wants there. The bytes outside +18 to +25 stay as the builder wrote
         // them, so the swap is the one difference.
         w.At(18).U32(ImOwnUser().UserID).U32(ImOwnUser().SessionID);
         return w.Take();
     },
     "session id at +18"},
    {"leave, from the menu without a window",
     [] { return BuildExitCrowd(ImOwnUser(), 0, 5002, 12345); }, nullptr},
    {"crowd message", [] { return BuildCrowdMessage(ImOwnUser(), 5002, "<b>hi</b>", 0, 45000); },
     nullptr},
    {"crowd message of another sender",
     [] { return With(BuildCrowdMessage(ImOwnUser(), 5002, "x", 0, 45000), 22, 1); },
     "user id at +22"},
};

TEST(ImServerCrowdChecks, SoundRequestsPassAndEachFaultIsNamed) {
    ExpectSoundPassAndFaultsNamed(kCrowdCases);
}

TEST(ImServerCrowdChecks, AnswersCarryTheTokenAndTheirFields) {
    const Packet created = ImCrowdCreatedAnswer(kToken, 6001, "新群", "简介");
    ASSERT_EQ(created.size(), 262u);
    ByteReader c(created);
    EXPECT_EQ(c.At(4).U32(), 11002u);
    EXPECT_EQ(c.At(14).U32(), kToken);
    EXPECT_EQ(c.At(26).U32(), 6001u);
    const Packet info = ImCrowdInfoAnswer(kToken, -1);
    ASSERT_EQ(info.size(), 30u);
    // A negative result travels as its 32-bit two's complement pattern, so -1 reads back as
    // 0xFFFFFFFF.
    EXPECT_EQ(ByteReader(info).At(26).U32(), 0xFFFFFFFFu);
    const Packet member = ImCrowdMemberAnswer(11062, kToken, 5002, 10002, 1);
    ASSERT_EQ(member.size(), 38u);
    ByteReader m(member);
    EXPECT_EQ(m.At(4).U32(), 11062u);
    EXPECT_EQ(m.At(14).U32(), kToken);
    // At sets an absolute position and each read moves on from it, so the two reads after this one
    // take +30 and +34 and end exactly at the record's 38 bytes.
    EXPECT_EQ(m.At(26).U32(), 5002u);
    EXPECT_EQ(m.U32(), 10002u);
    EXPECT_EQ(m.U32(), 1u);
}

}  // namespace
}  // namespace kal::test
