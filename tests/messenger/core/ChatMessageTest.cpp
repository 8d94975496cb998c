// The conversation records: the one-to-one message 10086 against a golden byte string, and the
// other conversation records' offsets, read back from packets written field by field.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LyingChatMessage.h"
#include "messenger/core/ChatMessage.h"
#include "messenger/core/CommandSender.h"
#include "messenger/core/ConversationNotices.h"
#include "messenger/core/UserRecord.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes two hex digits per byte, so "3800" becomes 0x38, 0x00. The bound is written i + 1 < size
// rather than i < size - 1 because the unsigned subtraction would wrap for an empty text; it also
// means that an odd last digit is left out.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The sender whose values stand behind the golden bytes and most offsets checked below: changing a
// number here means changing the expected bytes too. inet_addr gives the address in network order,
// so it is kept in memory as 7f 00 00 01, whatever the byte order of the machine.
TUserRecord Own(std::string nick = "Bob") {
    TUserRecord own;
    own.UserID = 10001;
    own.NickName = std::move(nick);
    own.PublicAddress = inet_addr("127.0.0.1");
    own.PublicPort = 40000;
    own.LoginValue = 0x01020304;
    own.SessionID = 0x00A1B2C3;
    return own;
}

// --- 10086 -------------------------------------------------------------------------------------

TEST(ChatMessageLayout, ASmallMessageIsExactlyTheGoldenBytes) {
    // Numbers are little-endian: 10086 is 0x2766 and stands as 66 27 00 00, port 40000 is 0x9C40
    // and stands as 40 9c. The address is the exception, since it is already in network order. The
    // nickname takes a length byte and 30 bytes padded with zeros, +26 to +56. The time is a
    // double from +57 to +64, so its last byte, 40, opens the final row.
    const Bytes golden = FromHex(
        "38000000662700007f000001409c0403"  // marker, 10086, address, port, login value
        "020111270000c3b2a10003426f620000"  // own id, session id, +26 "Bob"
        "00000000000000000000000000000000"
        "0000000000000000000000000008f9e5"  // +57 45000.25
        "40122700000f00000000020000006869"  // +65 10002, +69 price 15, +73 0, +74 2, +78 "hi"
    );
    EXPECT_EQ(BuildChatMessage(Own(), 10002, "hi", 15, 45000.25), golden);

    // Parsing starts from the golden bytes, not from a built packet, so a wrong offset shared by
    // builder and parser can't cancel itself out.
    const auto m = ParseChatMessage(golden);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (TChatMessage{10001, "Bob", 45000.25, 10002, 15, "hi"}));
}

TEST(ChatMessageLayout, TheNicknameLosesItsTagsAndIsCutOnACharacterBoundary) {
    // 16 Chinese characters are 32 GBK bytes: 15 fit the 30-byte field.
    const std::string sixteen = "一二三四五六七八九十甲乙丙丁戊己";
    // The tags have to go before the cut. Cutting first would spend three of the 30 bytes on "<b>"
    // and leave room for 13 characters instead of 15.
    const Bytes packet = BuildChatMessage(Own("<b>" + sixteen + "</b>"), 10002, "你好", 0, 1.5);
    // 78 bytes of fixed part, then two characters of two GBK bytes each.
    ASSERT_EQ(packet.size(), 78u + 4u);
    ByteReader r(packet);
    EXPECT_EQ(r.At(26).U8(), 30);
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(26), 30), "一二三四五六七八九十甲乙丙丁戊");
    // The length counts neither characters (2) nor UTF-8 bytes (6); a reader that took it for
    // either would cut the text wrongly or run past the packet.
    EXPECT_EQ(r.At(74).U32(), 4u);  // the text as GBK bytes
    EXPECT_EQ(std::string(packet.begin() + 78, packet.end()), Gbk::FromUtf8("你好"));
    EXPECT_EQ(ParseChatMessage(packet)->Text, "你好");
}

TEST(ChatMessageLayout, TheAutomaticReplyIsTheSameRecordWithoutPrice) {
    const TUserRecord own = Own("小王");
    // Comparing whole packets covers each field at once. The markup in the text is passed to both
    // builders, so the automatic reply has to treat it just as an ordinary message does.
    EXPECT_EQ(BuildAutoReply(own, 10002, "<FONT>不在</FONT>", 45001.0),
              BuildChatMessage(own, 10002, "<FONT>不在</FONT>", 0, 45001.0));
}

TEST(ChatMessageLayout, AShortOrLyingPacketIsRefusedWhole) {
    // A valid packet of 83 bytes, 78 fixed and 5 of text. The rows below shorten it or alter one
    // length field, so each result can be traced to a single cause.
    const Bytes packet = BuildChatMessage(Own(), 10002, "hello", 0, 2.0);
    struct Row {
        const char* what;
        Bytes bytes;
        bool taken;
    };
    // The limits are tried from both sides: a nickname length of 30 fills the field and is taken,
    // 31 is refused. The text length 0xFFFFFFFF matters because adding 78 to it in 32 bits wraps
    // round to 77, which would look like a packet that fits; the length has to be held against the
    // bytes that are left.
    const Row rows[] = {
        {"one byte short of the fixed part", Bytes(packet.begin(), packet.begin() + 77), false},
        {"the text cut off", Bytes(packet.begin(), packet.begin() + 80), false},
        {"a text length of 6 for 5 bytes", test::WithTextLength(packet, 6), false},
        {"a text length of 0xFFFFFFFF", test::WithTextLength(packet, 0xFFFFFFFF), false},
        {"a nickname length of 31", test::WithNickLength(packet, 31), false},
        {"a nickname length of 255", test::WithNickLength(packet, 255), false},
        {"a nickname length of 30", test::WithNickLength(packet, 30), true},
        {"a shorter text length, the rest padding", test::WithTextLength(packet, 4), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseChatMessage(row.bytes).has_value(), row.taken) << row.what;
    }
    // Four of the five bytes of "hello" are read; the fifth counts as padding and doesn't reach
    // the text.
    EXPECT_EQ(ParseChatMessage(test::WithTextLength(packet, 4))->Text, "hell");
}

// --- records the client sends --------------------------------------------------------------------

TEST(ConversationLayouts, AMagicEmoticonLeavesTheReservedBytesZero) {
    // One layout serves both kinds of conversation, and only the code at +4 tells them apart, so
    // the same offsets are checked for each.
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi);
        const Bytes p = BuildMagicEmotion(Own("<i>我</i>"), 10002, "<b>你</b>", 12, multi);
        ASSERT_EQ(p.size(), 128u);
        ByteReader r(p);
        EXPECT_EQ(r.At(4).U32(), multi ? 20101u : 10151u);
        EXPECT_EQ(r.At(18).U32(), 10001u);
        // A short string takes one length byte plus its full capacity: 37 + 1 + 30 = 68, where the
        // receiver's id begins, and 72 + 1 + 30 = 103, where the emoticon's id begins. Changing a
        // capacity moves what follows it.
        EXPECT_EQ(Gbk::ReadShortUtf8(r.At(37), 30), "我");
        EXPECT_EQ(r.At(68).U32(), 10002u);
        EXPECT_EQ(Gbk::ReadShortUtf8(r.At(72), 30), "你");
        EXPECT_EQ(r.At(103).U32(), 12u);
        for (std::size_t i = 26; i <= 36; ++i) EXPECT_EQ(p[i], 0) << i;
        // These 21 bytes are the place where ParseMagicEmotionNotice finds the emoticon's name, a
        // length byte and 20 bytes. The sending side leaves them zero.
        for (std::size_t i = 107; i < 128; ++i) EXPECT_EQ(p[i], 0) << i;
    }
}

// The fixed part is 82 bytes, four more than in 10086, because a zero number at +69 comes before
// the price. The session id at +18 and the user id at +22 also stand the other way round than in
// 10086, so the two layouts can't share offsets.
TEST(ConversationLayouts, ACrowdMessageCarriesSessionBeforeIdAndTheFlagOne) {
    const Bytes p = BuildCrowdMessage(Own(), 5002, "大家好", 20, 45002.5);
    ASSERT_EQ(p.size(), 82u + 6u);
    ByteReader r(p);
    EXPECT_EQ(r.At(4).U32(), 11101u);
    // Address and port stay zero although Own() has set both; 10086 does send them at these
    // offsets.
    for (std::size_t i = 8; i < 14; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(r.At(14).U32(), 0x01020304u);
    EXPECT_EQ(r.At(18).U32(), 0x00A1B2C3u);
    EXPECT_EQ(r.At(22).U32(), 10001u);
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(26), 30), "Bob");
    EXPECT_EQ(r.At(57).F64(), 45002.5);
    EXPECT_EQ(r.At(65).U32(), 5002u);
    EXPECT_EQ(r.At(69).U32(), 0u);
    EXPECT_EQ(r.At(73).U32(), 20u);
    EXPECT_EQ(r.At(77).U8(), 1);
    EXPECT_EQ(r.At(78).U32(), 6u);
    const auto m = ParseCrowdMessage(p);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SenderID, 10001u);
    EXPECT_EQ(m->CrowdID, 5002u);
    EXPECT_EQ(m->Price, 20u);
    EXPECT_EQ(m->SendTime, 45002.5);
    EXPECT_EQ(m->Text, "大家好");
}

TEST(ConversationLayouts, MultiPersonRecordsSitAtTheirOffsets) {
    const TUserRecord own = Own("主持");
    // The conversation's session is the text "123456" at +57; own.SessionID is a separate number
    // at +53. The fixed part ends at 120, and the one character of text adds two GBK bytes.
    const Bytes text = BuildMultiChatMessage(own, "123456", 10003, "嗨", 7, 45003.0);
    ASSERT_EQ(text.size(), 122u);
    ByteReader r(text);
    EXPECT_EQ(r.At(8).U32(), own.PublicAddress);
    EXPECT_EQ(r.At(12).U16(), 40000);
    EXPECT_EQ(r.At(14).U32(), own.LoginValue);
    EXPECT_EQ(r.At(18).U32(), 10001u);
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(22), 30), "主持");
    EXPECT_EQ(r.At(53).U32(), own.SessionID);
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(57), 10), "123456");
    // The own nickname goes out twice, at +22 and again here.
    EXPECT_EQ(Gbk::ReadShortUtf8(r.At(68), 30), "主持");
    EXPECT_EQ(r.At(99).F64(), 45003.0);
    EXPECT_EQ(r.At(107).U32(), 10003u);
    EXPECT_EQ(r.At(111).U32(), 7u);
    EXPECT_EQ(r.At(115).U8(), 0);
    EXPECT_EQ(r.At(116).U32(), 2u);
    const auto m = ParseMultiChatMessage(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SessionID, "123456");
    EXPECT_EQ(m->ReceiverID, 10003u);
    EXPECT_EQ(m->Text, "嗨");

    TUserRecord member;
    member.UserID = 10004;
    member.NickName = "新人";
    const Bytes join = BuildMultiJoin(own, 10003, "123456", true, member);
    ASSERT_EQ(join.size(), 790u);
    // The flag is a single byte, which puts the id after it at the odd offset 19. The parser
    // returns the same flag as Host.
    EXPECT_EQ(join[18], 1);
    EXPECT_EQ(ByteReader(join).At(19).U32(), 10003u);
    const auto j = ParseMultiJoinNotice(join);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->Host);
    EXPECT_EQ(j->SessionID, "123456");
    EXPECT_EQ(j->Member.UserID, 10004u);
    EXPECT_EQ(j->Member.NickName, "新人");

    const Bytes leave = BuildMultiLeave(own, 10003, "123456", true);
    ASSERT_EQ(leave.size(), 38u);
    const auto l = ParseMultiLeaveNotice(leave);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->SenderID, 10001u);
    EXPECT_EQ(l->SessionID, "123456");
    EXPECT_TRUE(l->IsCreator);
    EXPECT_EQ(l->ReceiverID, 10003u);
}

// --- records the client reads
// ----------------------------------------------------------------------

Bytes NoticeBytes(std::uint32_t code, std::size_t size) {
    // Gives a packet of the full length that the layout asks for, with the marker 56 (0x38, the
    // first golden byte) and the code in place. The tests then write only the fields they check
    // over it.
    ByteWriter w(size);
    w.At(0).U32(56).U32(code);
    return w.Take();
}

TEST(ConversationLayouts, NoticesAreReadAtTheirOffsets) {
    ByteWriter magic;
    magic.Bytes(NoticeBytes(10151, 128));
    magic.At(18).U32(10002);
    Gbk::WriteShortUtf8(magic.At(37), "小李", 30);
    magic.At(103).U32(7);
    Gbk::WriteShortUtf8(magic.At(107), "飞吻", 20);
    const auto m = ParseMagicEmotionNotice(magic.Data());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SenderID, 10002u);
    EXPECT_EQ(m->SenderName, "小李");
    EXPECT_EQ(m->EmotionID, 7u);
    EXPECT_EQ(m->EmotionName, "飞吻");

    ByteWriter result;
    // The length follows from the last field: the name at +72 takes 1 + 30 bytes and ends at 103.
    // The same sum gives 61 + 1 + 200 = 262 for the created crowd below.
    result.Bytes(NoticeBytes(20101, 103));
    result.At(18).U32(7);
    Gbk::WriteShortUtf8(result.At(22), "987654", 10);
    result.At(33).U32(10002);
    Gbk::WriteShortUtf8(result.At(72), "玫瑰", 30);
    const auto r = ParseMagicEmotionResult(result.Data());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Result, 7u);
    EXPECT_EQ(r->SessionID, "987654");
    EXPECT_EQ(r->FriendID, 10002u);
    EXPECT_EQ(r->Name, "玫瑰");

    ByteWriter created;
    created.Bytes(NoticeBytes(11002, 262));
    created.At(14).U32(77).At(26).U32(6001);
    Gbk::WriteShortUtf8(created.At(30), "新群", 30);
    Gbk::WriteShortUtf8(created.At(61), "介绍", 200);
    const auto c = ParseCrowdCreatedAnswer(created.Data());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Window, 77u);
    EXPECT_EQ(c->CrowdID, 6001u);
    EXPECT_EQ(c->Name, "新群");
    EXPECT_EQ(c->Introduction, "介绍");

    ByteWriter answer;
    answer.Bytes(NoticeBytes(11052, 38));
    // The three numbers after +26 follow each other at 26, 30 and 34 and end at the packet's
    // length, 38.
    answer.At(14).U32(77).At(26).U32(6001).U32(10003).U32(4);
    const auto a = ParseCrowdMemberAnswer(answer.Data());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Window, 77u);
    EXPECT_EQ(a->CrowdID, 6001u);
    EXPECT_EQ(a->UserID, 10003u);
    EXPECT_EQ(a->Result, 4u);
}

TEST(ConversationLayouts, AudioVideoNoticesTakeOnlyDottedRelayAddresses) {
    const auto request = [](const std::string& relay) {
        ByteWriter w;
        w.Bytes(NoticeBytes(50011, 160));
        w.At(45).U32(10002);
        Gbk::WriteShortUtf8(w.At(140), relay, 15);
        w.At(156).U32(9100);
        return w.Take();
    };
    const auto dotted = ParseAVNotice(request("127.0.0.1"));
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->SenderID, 10002u);
    EXPECT_EQ(dotted->RelayIP, inet_addr("127.0.0.1"));
    EXPECT_EQ(dotted->RelayPort, 9100);
    EXPECT_EQ(dotted->Record.size(), 160u);
    // A host name isn't looked up: the relay address becomes 0, while the notice itself is still
    // parsed.
    EXPECT_EQ(ParseAVNotice(request("relay.example"))->RelayIP, 0u);

    ByteWriter response;
    response.Bytes(NoticeBytes(50013, 157));
    // The sender's place depends on the code: +45 in a 50011, +41 here and +44 in the 50022 below.
    // ParseAVNotice therefore has to choose the layout by the code before it reads any field.
    response.At(41).U32(10002).At(76).U8(1);
    EXPECT_TRUE(ParseAVNotice(response.Data())->Accept);

    ByteWriter multiCancel;
    multiCancel.Bytes(NoticeBytes(50022, 80));
    Gbk::WriteShortUtf8(multiCancel.At(32), "55555", 10);
    multiCancel.At(44).U32(10004);
    const auto mc = ParseAVNotice(multiCancel.Data());
    EXPECT_EQ(mc->SessionID, "55555");
    EXPECT_EQ(mc->SenderID, 10004u);

    ByteWriter stop;
    stop.Bytes(NoticeBytes(50005, 115));
    stop.At(30).U32(10002);
    // The blanks around the key test the trimming; the parsed FileKey comes back without them.
    Gbk::WriteShortUtf8(stop.At(34), "  ABCDEF0123  ", 80);
    const auto s = ParsePeerNotice(stop.Data());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->StoppedBy, 10002u);
    EXPECT_EQ(s->FileKey, "ABCDEF0123");
    // A longer packet keeps only its layout's bytes.
    Bytes longer = stop.Take();
    longer.resize(200, 0xEE);
    EXPECT_EQ(ParsePeerNotice(longer)->Record.size(), 115u);
}

}  // namespace
}  // namespace kal
