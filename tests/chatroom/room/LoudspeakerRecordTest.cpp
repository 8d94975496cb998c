/*
 * Pins the byte layout of the 51-byte loudspeaker record and of the 8003 packet that carries it,
 * then the title and link built for display. A hand-written record is compared with the encoder's
 * output, and Packet wraps such a record in a header and texts so that single lengths can be
 * falsified. The reader must take every length from the packet as a claim to be checked against
 * the space really there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chatroom/room/LoudspeakerRecord.h"
#include "platform/base/Gbk.h"

namespace kal::room::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Lowest byte first: 10001 is 0x2711, so it is stored as 11 27 00 00. The caller must leave
    // four bytes of room from at, since nothing is checked here.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The big loudspeaker with background 3 and a room link, in the default font, written out by
// hand at the record's offsets.
Bytes GoldenBigWithLink() {
    // Bytes not written below are expected to be zero: the shown count at 14, the unused font
    // places from 23 to 33, the style at 42 and the two link lengths at 43 and 47.
    Bytes b(51, 0);
    PutU32(b, 0, 10001);
    PutU32(b, 4, 1234);
    b[8] = 3;
    b[9] = 3;
    PutU32(b, 10, 1);
    b[18] = 4;  // 宋体 in GBK
    b[19] = 0xCB;
    b[20] = 0xCE;
    b[21] = 0xCC;
    b[22] = 0xE5;
    PutU32(b, 34, 9);
    PutU32(b, 38, 0x00336699);
    return b;
}

// Repeat count, font name and font size are not set here, yet the golden record holds 1, 宋体 and 9
// for them. The comparison therefore also pins the defaults of TLoudspeakerBlock.
TLoudspeakerBlock BigWithLink() {
    TLoudspeakerBlock block;
    block.UserID = 10001;
    block.RoomID = 1234;
    block.Kind = TLoudspeakerBlock::kBigWithRoomLink;
    block.Background = 3;
    block.FontColor = 0x00336699;
    return block;
}

TEST(LoudspeakerBlock, EncodesTheGoldenRecordAndReadsItBack) {
    const auto bytes = BigWithLink().Encode();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), GoldenBigWithLink());
    EXPECT_EQ(TLoudspeakerBlock::Decode(GoldenBigWithLink()), BigWithLink());
}

// Each multi-byte number has four different bytes, so a swapped field or a reversed byte order
// shows up. Index 50 is the record's last byte and must hold the top byte of the link target
// length, 0x51.
TEST(LoudspeakerBlock, EveryFieldHasItsOwnPlace) {
    TLoudspeakerBlock block;
    block.UserID = 0x01020304;
    block.RoomID = 0x05060708;
    block.Kind = 4;
    block.Background = 6;
    block.RepeatCount = 0x0A0B0C0D;
    block.ShownCount = 0x11121314;
    block.FontName = "黑体";
    block.FontSize = 0x21222324;
    block.FontColor = 0x31323334;
    block.FontStyle = 0x0F;
    block.LinkTextLength = 0x41424344;
    block.LinkTargetLength = 0x51525354;
    const auto bytes = block.Encode();
    EXPECT_EQ(bytes[10], 0x0D);
    EXPECT_EQ(bytes[14], 0x14);
    EXPECT_EQ(bytes[34], 0x24);
    EXPECT_EQ(bytes[38], 0x34);
    EXPECT_EQ(bytes[42], 0x0F);
    EXPECT_EQ(bytes[43], 0x44);
    EXPECT_EQ(bytes[47], 0x54);
    EXPECT_EQ(bytes[50], 0x51);
    EXPECT_EQ(TLoudspeakerBlock::Decode(bytes), block);
}

TEST(LoudspeakerBlock, AShortRecordDoesNotDecodeAndALongFontNameIsCutOnACharacter) {
    EXPECT_FALSE(TLoudspeakerBlock::Decode(Bytes(50)).has_value());
    TLoudspeakerBlock block;
    block.FontName = "一二三四五六七八";  // 16 GBK bytes for 15 places
    // Cutting at 15 bytes would split the eighth character, so the encoder has to stop at 14
    // bytes, which are seven whole characters.
    const auto decoded = TLoudspeakerBlock::Decode(block.Encode());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->FontName, "一二三四五六七");

    Bytes lying = GoldenBigWithLink();
    lying[18] = 200;  // a length byte beyond the field: the field's 15 bytes, no more
    // The result is the 4 bytes of the name plus the 11 zero bytes that fill the field. They are
    // added as a counted string because a literal would end at the first zero.
    EXPECT_EQ(TLoudspeakerBlock::Decode(lying)->FontName, "宋体" + std::string(11, '\0'));
}

TEST(LoudspeakerBlock, TheKindComesFromTheSizeAndTheRoomLink) {
    // These are all four input pairs, so kind 2 never comes out of this function. The room link
    // adds 2 to the big kind but 4 to the small one.
    EXPECT_EQ(LoudspeakerKind(false, false), 0);
    EXPECT_EQ(LoudspeakerKind(true, false), 1);
    EXPECT_EQ(LoudspeakerKind(true, true), 3);
    EXPECT_EQ(LoudspeakerKind(false, true), 4);
}

// --- 8003 ---

struct Message {
    std::uint32_t Sender = 10001;
    std::string NickName = "阿强";
    TLoudspeakerBlock Block = BigWithLink();
    std::uint32_t SenderType = 5;
    std::string Text = "<p></p>大家好";
    std::string LinkText;
    std::string LinkTarget;
    std::optional<std::uint32_t> Total;  // the lengths' sum unless set
    std::size_t Extra = 0;               // bytes after the texts
};

// Layout: nickname length at 16, its 30 places from 17, the record from 47 to 97, the total at 98,
// the sender type at 102 and the texts from 106. A nickname must fit 30 GBK bytes, because the
// record is copied in after it and would overwrite the rest.
Bytes Packet(Message m) {
    const std::string text = Gbk::FromUtf8(m.Text), linkText = Gbk::FromUtf8(m.LinkText),
                      linkTarget = Gbk::FromUtf8(m.LinkTarget);
    // Zero stands for "use the real length", so a test can falsify a link length only with a
    // nonzero value.
    if (m.Block.LinkTextLength == 0) m.Block.LinkTextLength = linkText.size();
    if (m.Block.LinkTargetLength == 0) m.Block.LinkTargetLength = linkTarget.size();
    const std::string all = text + linkText + linkTarget;
    Bytes b(106 + all.size() + m.Extra, 0);
    PutU32(b, 0, 824156);
    PutU32(b, 4, 8003);
    PutU32(b, 8, m.Sender);
    const std::string nick = Gbk::FromUtf8(m.NickName);
    b[16] = static_cast<std::uint8_t>(nick.size());
    std::copy(nick.begin(), nick.end(), b.begin() + 17);
    const auto block = m.Block.Encode();
    std::copy(block.begin(), block.end(), b.begin() + 47);
    PutU32(b, 98, m.Total.value_or(static_cast<std::uint32_t>(all.size())));
    PutU32(b, 102, m.SenderType);
    std::copy(all.begin(), all.end(), b.begin() + 106);
    return b;
}

TEST(LoudspeakerPacket, ReadsTheSenderTheRecordAndTheThreeTexts) {
    Message m;
    m.LinkText = "去看看";
    m.LinkTarget = "http://example.com/";
    // The texts lie end to end and only the two link lengths are sent besides the total. Here the
    // total is 38, the link text takes 6 and the target 19, which leaves 13 bytes for the message.
    const auto read = TLoudspeakerPacket::Read(Packet(m));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->SenderID, 10001u);
    EXPECT_EQ(read->NickName, "阿强");
    EXPECT_EQ(read->SenderType, 5u);
    EXPECT_EQ(read->Block.Kind, 3);
    EXPECT_EQ(read->Block.Background, 3);
    EXPECT_EQ(read->Block.RoomID, 1234u);
    EXPECT_EQ(read->Block.FontName, "宋体");
    EXPECT_EQ(read->Message, "<p></p>大家好");
    EXPECT_EQ(read->LinkText, "去看看");
    EXPECT_EQ(read->LinkTarget, "http://example.com/");
}

TEST(LoudspeakerPacket, HostileLengthsDropTheMessage) {
    // In 32 bits max + 2 wraps to 1, which would match the total of 1, and 106 + max wraps to 105,
    // which would seem to fit the packet. Both cases fail only if the sums are made without
    // wrapping.
    const auto max = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* what;
        std::uint32_t linkText, linkTarget;
        std::optional<std::uint32_t> total;
        std::size_t extra;
        bool shown;
    } cases[] = {
        {"lengths as sent", 0, 0, std::nullopt, 0, true},
        {"bytes after the texts are ignored", 0, 0, std::nullopt, 9, true},
        {"link lengths beyond the total", 10, 10, 19, 0, false},
        {"a link length that wraps the sum", max, 2, 1, 0, false},
        {"both link lengths at the maximum", max, max, max, 0, false},
        {"a total beyond the bytes received", 0, 0, 1000, 0, false},
        {"a total one byte beyond", 0, 0, 14, 0, false},  // the text has 13 bytes
        {"a total that would wrap 106 + total", 0, 0, max, 0, false},
        {"a total of every byte, link text all of it", 13, 0, 13, 0, true},
    };
    for (const Case& c : cases) {
        Message m;
        // The link texts are empty in every case, so a 0 here stays 0 after Packet has filled in
        // the real sizes.
        m.Block.LinkTextLength = c.linkText;
        m.Block.LinkTargetLength = c.linkTarget;
        m.Total = c.total;
        m.Extra = c.extra;
        EXPECT_EQ(TLoudspeakerPacket::Read(Packet(m)).has_value(), c.shown) << c.what;
    }
}

TEST(LoudspeakerPacket, AShortPacketAndALyingNicknameAreHeldToTheirFields) {
    Bytes packet = Packet(Message{});
    // The texts start at 106, so 105 bytes are one short of a complete header.
    EXPECT_FALSE(TLoudspeakerPacket::Read(std::span(packet).first(105)).has_value());

    packet[16] = 255;  // the nickname's length byte beyond its 30 places
    // All 30 places are filled, and the byte after them belongs to the record, so reading too far
    // would add a character that is not an x.
    std::fill(packet.begin() + 17, packet.begin() + 47, 'x');
    const auto read = TLoudspeakerPacket::Read(packet);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->NickName, std::string(30, 'x'));
}

TEST(LoudspeakerLine, TitlesByTheSenderType) {
    EXPECT_EQ(LoudspeakerTitle(0, "Bob", 10001), "官方公告：");
    EXPECT_EQ(LoudspeakerTitle(1, "Bob", 10001), "系统消息：");
    EXPECT_EQ(LoudspeakerTitle(2, "Bob", 10001), "系统消息：");
    EXPECT_EQ(LoudspeakerTitle(5, "Bob", 10001), "Bob[10001]:");
    EXPECT_EQ(LoudspeakerTitle(3, "阿强", 7), "阿强[7]:");
}

// The built link needs a kind of 3 or more and a nonzero room. A text or target from the server
// goes through unchanged whatever the kind, as the last case shows with kind 1 and a target
// without a text.
TEST(LoudspeakerLine, RoomLinksForKindsThreeAndUpUnlessTheServerGaveOne) {
    struct Case {
        int kind;
        std::uint32_t room;
        const char *text, *target;
        TLoudspeakerLink link;
    } cases[] = {
        {3, 1234, "", "", {"【1234房间】", "RoomID:1234"}},
        {4, 1234, "", "", {"【1234房间】", "RoomID:1234"}},
        {1, 1234, "", "", {}},
        {0, 1234, "", "", {}},
        {3, 0, "", "", {}},
        {3, 1234, "看", "http://example.com/", {"看", "http://example.com/"}},
        {1, 1234, "", "RoomID:77", {"", "RoomID:77"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoudspeakerLink(c.kind, c.room, c.text, c.target), c.link)
            << c.kind << " " << c.room << " " << c.text;
    EXPECT_EQ(RoomLink(55), (TLoudspeakerLink{"【55房间】", "RoomID:55"}));
    EXPECT_EQ(RoomLink(0), TLoudspeakerLink{});
}

}  // namespace
}  // namespace kal::room::test
