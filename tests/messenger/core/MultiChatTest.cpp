// What a multi-person chat sends to its members, and which notices it believes.
#include <gtest/gtest.h>

#include "messenger/core/CommandCodes.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/MultiChat.h"
#include "platform/base/ByteIO.h"

namespace kal::test {
namespace {

// Sets the id and nickname alone; the other fields keep their defaults.
TUserRecord User(std::uint32_t id, const char* nick) {
    TUserRecord r;
    r.UserID = id;
    r.NickName = nick;
    return r;
}

// A chat in which the own user, 10001, is already the first member. Packets go into sent_ instead
// of to a network, so a test can count them, read fields at their offsets or compare them whole
// with what a Build function returns.
class MultiChatTest : public ::testing::Test {
protected:
    MultiChatTest() {
        own_ = User(10001, "<b>用户一</b>");
        own_.LoginValue = 0x01020304;
        own_.SessionID = 0x00A1B2C3;
        chat_.SessionID = "123456789";
        // The own user takes one of the places in the chat, which is why five more members fill
        // it.
        chat_.AddMember(own_);
    }

    // Reads the 32-bit id at the given offset from the sent packets, in sending order. The offset
    // depends on the kind of packet: 107 for a text message, 34 for a leave notice.
    std::vector<std::uint32_t> Addressed(std::size_t offset) const {
        std::vector<std::uint32_t> ids;
        for (const IMPacket& p : sent_) ids.push_back(ByteReader(p).At(offset).U32());
        return ids;
    }

    // The order of these members matters: chat_ takes own_ when it is constructed and its callback
    // appends to sent_, so both must exist before it. The constructor body fills own_ after that,
    // and the tests expect packets built from the filled record.
    TUserRecord own_;
    std::vector<IMPacket> sent_;
    TMultiChat chat_{own_, [this](const IMPacket& p) { sent_.push_back(p); }};
};

TEST_F(MultiChatTest, SixMembersAtMostEachOnce) {
    for (std::uint32_t id = 10002; id <= 10006; ++id)
        EXPECT_EQ(chat_.AddMember(User(id, "x")), TMultiChat::AddResult::Added);
    // 10003 is already a member, yet the answer is Full: with six members (10001 to 10006) the
    // limit is reported before the duplicate. Once 10006 is removed, the same call reports
    // AlreadyThere.
    EXPECT_EQ(chat_.AddMember(User(10003, "x")), TMultiChat::AddResult::Full);
    EXPECT_TRUE(chat_.RemoveMember(10006));
    EXPECT_EQ(chat_.AddMember(User(10003, "x")), TMultiChat::AddResult::AlreadyThere);
    EXPECT_EQ(chat_.AddMember(User(10007, "x")), TMultiChat::AddResult::Added);
    EXPECT_FALSE(chat_.RemoveMember(4242));
    EXPECT_EQ(chat_.Members().front().UserID, 10001u);
}

// One record for everybody but the own user; only the addressed member at +107 differs.
TEST_F(MultiChatTest, TextGoesToEveryOtherMemberInOneBuffer) {
    EXPECT_EQ(chat_.SendText("<FONT>hi</FONT>", 7, 45000.5), 0);  // alone: nothing goes
    EXPECT_TRUE(sent_.empty());
    chat_.AddMember(User(10002, "b"));
    chat_.AddMember(User(10003, "c"));
    // The result counts the members addressed: three in the chat, less the own user.
    EXPECT_EQ(chat_.SendText("<FONT>hi</FONT>", 7, 45000.5), 2);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(Addressed(107), (std::vector<std::uint32_t>{10002, 10003}));
    EXPECT_EQ(sent_[0],
              BuildMultiChatMessage(own_, "123456789", 10002, "<FONT>hi</FONT>", 7, 45000.5));
    // The addressed id takes the four bytes 107 to 110; outside them the two packets must be
    // identical.
    for (std::size_t i = 0; i < sent_[0].size(); ++i)
        if (i < 107 || i >= 111) EXPECT_EQ(sent_[0][i], sent_[1][i]) << "byte " << i;
    const auto m = ParseMultiChatMessage(sent_[1]);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SessionID, "123456789");
    EXPECT_EQ(m->SenderID, 10001u);
    EXPECT_EQ(m->Price, 7u);
    EXPECT_EQ(m->Text, "<FONT>hi</FONT>");
}

// The others learn of the newcomer; the newcomer learns of everybody else, the host flagged.
TEST_F(MultiChatTest, JoinExchangeAnnouncesBothWays) {
    chat_.IsCreator = true;
    chat_.HostID = 10001;
    chat_.AddMember(User(10002, "b"));
    const TUserRecord c = User(10003, "c");
    chat_.AddMember(c);
    // With 10001, 10002 and 10003 in the chat this gives three notices: 10002 hears of 10003, then
    // 10003 hears of 10001 and of 10002. The newcomer is already in the list but is not announced
    // to itself, and the own user gets no packet. The host flag is set for 10001 because it equals
    // HostID.
    chat_.SendJoin(c);
    struct Expected {
        std::uint32_t to;
        std::uint32_t announced;
        bool host;
    };
    const Expected expected[] = {
        {10002, 10003, false}, {10003, 10001, true}, {10003, 10002, false}};
    // Has to be fatal, because the loop indexes expected by the number of packets sent.
    ASSERT_EQ(sent_.size(), std::size(expected));
    for (std::size_t i = 0; i < sent_.size(); ++i) {
        const auto n = ParseMultiJoinNotice(sent_[i]);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->ReceiverID, expected[i].to) << i;
        EXPECT_EQ(n->Member.UserID, expected[i].announced) << i;
        EXPECT_EQ(n->Host, expected[i].host) << i;
        EXPECT_EQ(n->SessionID, "123456789");
    }
}

TEST_F(MultiChatTest, LeaveGoesToEveryEntryTheOwnIncludedAndAwayToOneOnly) {
    chat_.AddMember(User(10002, "b"));
    chat_.AddMember(User(10003, "c"));
    chat_.SendLeave();
    // Unlike a text message, the leave notice is also addressed to the own user.
    EXPECT_EQ(Addressed(34), (std::vector<std::uint32_t>{10001, 10002, 10003}));
    EXPECT_EQ(sent_[0][33], 0);
    sent_.clear();
    chat_.IsCreator = true;
    // Sends one member a leave notice in the same layout, with the own user as sender and the
    // creator flag set. 10002 is also in the chat and gets nothing.
    chat_.SendAway(10003);
    ASSERT_EQ(sent_.size(), 1u);
    const auto n = ParseMultiLeaveNotice(sent_[0]);
    EXPECT_TRUE(n->IsCreator);
    EXPECT_EQ(n->ReceiverID, 10003u);
    EXPECT_EQ(n->SenderID, 10001u);
}

TEST_F(MultiChatTest, MagicEmotionGoesToEveryOtherMemberWithItsNickname) {
    chat_.AddMember(User(10002, "<i>b</i>"));
    chat_.SendMagicEmotion(12);
    ASSERT_EQ(sent_.size(), 1u);
    // The nickname goes in with its tags as it stands. The command code follows the four-byte
    // marker, hence offset 4 below.
    EXPECT_EQ(sent_[0], BuildMagicEmotion(own_, 10002, "<i>b</i>", 12, true));
    EXPECT_EQ(ByteReader(sent_[0]).At(4).U32(), cmd::MultiMagicEmotion);
}

// Host flags and creator flags count only from the user whose invitation opened the window.
TEST_F(MultiChatTest, OnlyTheInviterIsBelievedAsHost) {
    chat_.Inviter = 10002;
    chat_.AddMember(User(10002, "host"));
    chat_.AddMember(User(10003, "member"));
    TMultiJoinNotice join;
    join.Host = true;
    join.Member = User(10002, "host");
    // Both conditions are needed: the flag is set and the announced member is the inviter.
    EXPECT_TRUE(chat_.TakesHostFlag(join));
    join.Member = User(10003, "member");
    EXPECT_FALSE(chat_.TakesHostFlag(join));
    join.Host = false;
    EXPECT_FALSE(chat_.TakesHostFlag(join));

    using Effect = TMultiChat::LeaveEffect;
    struct Case {
        std::uint32_t sender;
        bool creatorFlag;
        Effect effect;
    };
    // A creator flag from someone other than the inviter makes the notice ignored as a whole; it
    // does not count as an ordinary leave. Without the flag a member's notice means that member
    // left, the inviter included, and a sender outside the chat is ignored either way. The rows
    // share one chat, and 10002 still counts as a member after its first row gave ChatEnded: the
    // method gives a verdict and does not remove anyone.
    const Case cases[] = {
        {10002, true, Effect::ChatEnded},   {10003, true, Effect::Ignored},
        {10003, false, Effect::MemberLeft}, {10002, false, Effect::MemberLeft},
        {4242, false, Effect::Ignored},     {4242, true, Effect::Ignored},
    };
    for (const Case& c : cases) {
        TMultiLeaveNotice leave;
        leave.SenderID = c.sender;
        leave.IsCreator = c.creatorFlag;
        EXPECT_EQ(chat_.LeaveEffectOf(leave), c.effect) << c.sender << " " << c.creatorFlag;
    }
    // A window not opened by an invitation believes nobody's creator flag.
    chat_.Inviter = 0;
    // The same notice gave ChatEnded in the first row above, so the cleared Inviter alone changes
    // the answer.
    TMultiLeaveNotice leave;
    leave.SenderID = 10002;
    leave.IsCreator = true;
    EXPECT_EQ(chat_.LeaveEffectOf(leave), Effect::Ignored);
}

// The multi-person signalling names its sender, nickname and relay where the senders put them.
TEST(MultiAVNotice, ParsesSenderNicknameAndRelay) {
    TUserRecord own = User(10002, "用户二");
    // The address is in network byte order: stored little-endian, this value lies in memory as 7F
    // 00 00 01.
    const std::uint32_t relay = 0x0100007F;  // 127.0.0.1
    const auto request = ParseAVNotice(BuildAVRequest(own, 10001, "77", true, relay, 9000));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->SessionID, "77");
    EXPECT_EQ(request->SenderID, 10002u);
    EXPECT_EQ(request->SenderName, "用户二");
    EXPECT_EQ(request->RelayIP, relay);
    EXPECT_EQ(request->RelayPort, 9000);
    // One parser reads all four kinds of notice. The answer takes one more flag than the request,
    // ahead of the session id, and uses port 9001 so that its port can't be confused with the
    // request's 9000.
    const auto answer = ParseAVNotice(BuildAVResponse(own, 10001, true, "77", true, relay, 9001));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Accept);
    EXPECT_EQ(answer->SenderID, 10002u);
    EXPECT_EQ(answer->SenderName, "用户二");
    EXPECT_EQ(answer->RelayPort, 9001);
    const auto cancel = ParseAVNotice(BuildAVCancel(own, 10001, "77", true));
    EXPECT_EQ(cancel->SenderID, 10002u);
    EXPECT_EQ(cancel->SenderName, "用户二");
    const auto stop = ParseAVNotice(BuildAVStop(own, 10001, "77", true));
    EXPECT_EQ(stop->SessionID, "77");
    EXPECT_EQ(stop->SenderID, 10002u);
    EXPECT_EQ(stop->SenderName, "用户二");
}

}  // namespace
}  // namespace kal::test
