// The session answers' layouts: every field read at its own offset, and every count, length
// and length byte from the server cut to its field and to the bytes that came.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/FindUserRecord.h"
#include "messenger/core/SessionAnswers.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts 56 at +0 and the answer's code at +4 of a packet of the given size. The cursor is left at
// +8, so a test that fills later fields moves it with At first; writing at the very end makes the
// packet grow.
ByteWriter ServerPacket(std::uint32_t code, std::size_t size) {
    ByteWriter w(size);
    w.At(0).U32(56).U32(code);
    return w;
}

// A short string takes a length byte plus its full capacity, whatever the text's length. With
// capacity 30 it covers 31 bytes: a name at +4 ends at +34 and the next field starts at +35.
void Short(ByteWriter& w, std::size_t offset, const std::string& utf8, std::size_t capacity) {
    Gbk::WriteShortUtf8(w.At(offset), utf8, capacity);
}

// The layout adds up as 4 (id) + 31 (name) + 3 * 2 (head, sex, age) + 4 (score) + 31 (region) + 2
// (mode) + 1 (flag) = 79 bytes.
TEST(FindUserRecordLayout, SeventyNineBytesWithEachFieldAtItsOffset) {
    ByteWriter w(TFindUserRecord::kSize);
    w.At(0).U32(100001);
    Short(w, 4, "小明", 30);
    w.At(35).U16(12).U16(1).U16(33).U32(2500000);
    Short(w, 45, "广东", 30);
    w.At(76).U16(2).U8(0x7E);
    ASSERT_EQ(w.Size(), 79u);
    ByteReader r(w.Data());
    const TFindUserRecord f = TFindUserRecord::Read(r);
    EXPECT_EQ(r.Pos(), 79u);
    EXPECT_EQ(f.UserID, 100001u);
    EXPECT_EQ(f.NickName, "小明");
    EXPECT_EQ(f.HeadID, 12);
    EXPECT_EQ(f.Sex, 1);
    EXPECT_EQ(f.Age, 33);
    EXPECT_EQ(f.UserScore, 2500000u);
    EXPECT_EQ(f.Region, "广东");
    EXPECT_EQ(f.FriendRequestMode, 2);
    EXPECT_EQ(f.Flag, 0x7E);

    // Writing the record back has to give the same bytes, including the unused room behind both
    // short strings, so Read and Write cannot drift apart without this comparison failing.
    ByteWriter back;
    f.Write(back);
    EXPECT_EQ(back.Data(), w.Data());
    // A record one byte short throws instead of returning half-filled. The Parse functions below
    // differ: they report a short packet as an empty optional.
    ByteReader shortReader(w.Data().data(), 78);
    EXPECT_THROW(TFindUserRecord::Read(shortReader), ByteRangeError);
}

TEST(SessionAnswerLayouts, FixedFieldsAreReadAtTheirOffsets) {
    {
        ByteWriter w = ServerPacket(10012, 23);
        w.At(18).U32(1).U8(3);
        const auto n = ParseOwnStatusNotice(w.Data());
        ASSERT_TRUE(n);
        EXPECT_EQ(n->Reason, 1u);
        EXPECT_EQ(n->Status, 3);
    }
    {
        ByteWriter w = ServerPacket(10013, 23);
        // The 0xFFFFFFFF at +18 belongs to no field that is checked. It is there so that a status
        // read from +18 instead of +22 would come out wrong.
        w.At(14).U32(100002).At(18).U32(0xFFFFFFFF).At(22).U8(1);
        const auto n = ParseFriendStatusNotice(w.Data());
        ASSERT_TRUE(n);
        EXPECT_EQ(n->UserID, 100002u);
        EXPECT_EQ(n->Status, 1);
    }
    {
        ByteWriter w = ServerPacket(10059, 27);
        // The fields follow without alignment: id at +14, result at +18, flag byte at +22, balance
        // at +23. The negative values show that result and balance are read as signed.
        w.At(14).U32(10000).I32(-2).U8(1).I32(-7);
        const auto a = ParseLimitLoginAnswer(w.Data());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->UserID, 10000u);
        EXPECT_EQ(a->Result, -2);
        EXPECT_EQ(a->LimitLogin, 1);
        EXPECT_EQ(a->CoinBalance, -7);
    }
    {
        ByteWriter w = ServerPacket(10057, 22);
        w.At(14).U32(10000).U32(4);
        const auto a = ParsePasswordAnswer(w.Data());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->UserID, 10000u);
        EXPECT_EQ(a->Result, 4u);
    }
    {
        ByteWriter w = ServerPacket(10072, 86);
        w.At(18).U32(123456);
        Short(w, 22, "pw-密码", 32);
        // The password has capacity 32 and so fills +22 to +54, which puts the nickname at +55 and
        // the end at 86. The tags come back untouched: the parser decodes, and cleaning the name
        // is left to the command handler.
        Short(w, 55, "<b>新人</b>", 30);
        const auto a = ParseRegisterAnswer(w.Data());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->UserID, 123456u);
        EXPECT_EQ(a->Password, "pw-密码");
        EXPECT_EQ(a->NickName, "<b>新人</b>");
    }
    {
        ByteWriter w = ServerPacket(10082, 26);
        w.At(22).U32(100003);
        EXPECT_EQ(ParseFriendRequestAnswer(w.Data())->TargetID, 100003u);
    }
    {
        ByteWriter w = ServerPacket(19051, 24);
        w.At(14).U32(10000).U32(0x0100007F).U16(9100);
        const auto a = ParseRelayAddressAnswer(w.Data());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->UserID, 10000u);
        EXPECT_EQ(a->RelayIP, 0x0100007Fu);
        EXPECT_EQ(a->RelayPort, 9100);
    }
    {
        ByteWriter w = ServerPacket(30090, 61);
        // Bytes 14 to 17 are skipped between the port and the inviter's id. The name fills +22 to
        // +52, so the friend's id sits at +53 and the room's at +57, ending at 61.
        w.At(8).U32(0x0A0B0C0D).U16(4321).At(18).U32(100001);
        Short(w, 22, "小明", 30);
        w.At(53).U32(10000).U32(8001);
        const auto v = ParseRoomInvitation(w.Data());
        ASSERT_TRUE(v);
        EXPECT_EQ(v->PublicAddress, 0x0A0B0C0Du);
        EXPECT_EQ(v->PublicPort, 4321);
        EXPECT_EQ(v->InviterID, 100001u);
        EXPECT_EQ(v->InviterName, "小明");
        EXPECT_EQ(v->FriendID, 10000u);
        EXPECT_EQ(v->RoomID, 8001u);
    }
}

TEST(SessionAnswerLayouts, UserRecordsSitAfterTheirHeads) {
    TUserRecord u;
    u.UserID = 100001;
    u.NickName = "小明";
    u.Note = "备注";
    // The packet is made just as long as its head and the record is appended behind it. The head's
    // fields are filled in afterwards, as At also goes back to bytes already written. The record
    // is 756 bytes long, for example 782 - 26.
    const auto withRecord = [&](std::uint32_t code, std::size_t at) {
        ByteWriter w = ServerPacket(code, at);
        w.At(at);
        u.Write(w);
        return w;
    };
    ByteWriter add = withRecord(10047, 26);
    add.At(18).U32(1).U32(100001);
    const auto a = ParseAddFriendAnswer(add.Data());
    ASSERT_TRUE(a);
    EXPECT_EQ(add.Size(), 782u);
    EXPECT_EQ(a->Result, 1u);
    EXPECT_EQ(a->FriendID, 100001u);
    EXPECT_EQ(a->Record, u);

    ByteWriter details = withRecord(10062, 30);
    details.At(18).U32(0).U32(0xABCD).U32(100001);
    const auto d = ParseUserDetailsAnswer(details.Data());
    ASSERT_TRUE(d);
    EXPECT_EQ(details.Size(), 786u);
    EXPECT_EQ(d->Handle, 0xABCDu);
    EXPECT_EQ(d->UserID, 100001u);
    EXPECT_EQ(d->Record, u);

    ByteWriter own = withRecord(10067, 22);
    own.At(14).U32(10000).U32(0);
    const auto o = ParseOwnDetailsAnswer(own.Data());
    ASSERT_TRUE(o);
    EXPECT_EQ(own.Size(), 778u);
    EXPECT_EQ(o->UserID, 10000u);
    EXPECT_EQ(o->Record, u);

    // Without its last byte the record is incomplete, and the parser must refuse the packet rather
    // than let the record reader's exception out.
    const Bytes cut(add.Data().begin(), add.Data().end() - 1);
    EXPECT_FALSE(ParseAddFriendAnswer(cut));
}

TEST(SessionAnswerLayouts, CountsAreCutToTheEntriesPresent) {
    // Two search records and a third cut short, under a count of 1000.
    ByteWriter find = ServerPacket(10037, 30 + 2 * 79 + 40);
    find.At(22).U32(11).U32(1000);
    find.At(30).U32(1);
    find.At(30 + 79).U32(2);
    const auto f = ParseFindUserAnswer(find.Data());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Kind, 11u);
    ASSERT_EQ(f->Records.size(), 2u);
    EXPECT_EQ(f->Records[1].UserID, 2u);

    // Emoticons: 36 bytes apart, the name at +4 of each entry, the 36th byte a pad.
    ByteWriter emo = ServerPacket(10132, 26 + 2 * 36 + 35);
    emo.At(22).U32(0x7FFFFFFF);
    emo.At(26).U32(7);
    Short(emo, 30, "微笑", 30);
    // A pad that is not zero would spoil the second id at +62 if entries were taken to be 35 bytes
    // apart.
    emo.At(61).U8(0xEE);  // the pad
    emo.At(62).U32(8);
    Short(emo, 66, "大笑", 30);
    const auto e = ParseEmotionAnswer(emo.Data());
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (std::vector<TEmotionItem>{{7, "微笑"}, {8, "大笑"}}));

    ByteWriter prices = ServerPacket(10137, 26 + 3 * 8 + 4);
    prices.At(22).U32(9).At(26).U32(1).U32(10).U32(2).U32(20).U32(3).U32(30);
    const auto p = ParseEmotion3DPriceAnswer(prices.Data());
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (std::vector<TEmotion3DPrice>{{1, 10}, {2, 20}, {3, 30}}));

    // A count smaller than the entries present wins.
    prices.At(22).U32(1);
    EXPECT_EQ(ParseEmotion3DPriceAnswer(prices.Data())->size(), 1u);
    // A head with no entries is a valid, empty list, which callers can tell from a refused packet.
    EXPECT_TRUE(ParseEmotion3DPriceAnswer(ServerPacket(10137, 26).Data())->empty());
}

TEST(SessionAnswerLayouts, RoomEntriesReadTheirKeysIdsAndNames) {
    // A category is a key of 21 bytes and a name of 39, together 60. The packet holds one whole
    // entry and 59 bytes of the next.
    ByteWriter cat = ServerPacket(30016, 30 + 60 + 59);
    cat.At(26).U32(2);
    Short(cat, 30, " c1 ", 20);
    Short(cat, 30 + 21, "聊天交友", 38);
    const auto c = ParseRoomCategoryAnswer(cat.Data());
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 1u);  // the second entry is a byte short
    // The spaces around the key survive parsing; whoever compares keys has to trim them.
    EXPECT_EQ((*c)[0].Key, " c1 ");
    EXPECT_EQ((*c)[0].Name, "聊天交友");

    ByteWriter rooms = ServerPacket(30012, 30 + 2 * 87);
    rooms.At(26).U32(2);
    for (int i = 0; i < 2; ++i) {
        const std::size_t base = 30 + i * 87;
        Short(rooms, base, "c1", 20);
        // The room's id is at +52 of its entry although the key ends at +20; the bytes between are
        // not checked here. The name then fills +56 to +86, which makes the stride 87.
        rooms.At(base + 52).U32(8001 + i);
        Short(rooms, base + 56, i ? "二号房" : "一号房", 30);
    }
    const auto r = ParseRoomAnswer(rooms.Data());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[1].CategoryKey, "c1");
    EXPECT_EQ((*r)[1].RoomID, 8002u);
    EXPECT_EQ((*r)[1].Name, "二号房");
}

TEST(SessionAnswerLayouts, TextLengthsAreCutToTheBytesThatCame) {
    // 10122: a length of 4 GiB over a text of 6 GBK bytes.
    ByteWriter stored = ServerPacket(10122, 38);
    // Adding this length to the text's offset in 32 bits would wrap round to 37, so it has to be
    // compared with the bytes left, here 6.
    stored.At(14).U32(100001).At(22).F64(45000.25).At(34).U32(0xFFFFFFFF);
    stored.At(38).Bytes(Gbk::FromUtf8("你好ab"));
    const auto m = ParseStoredMessage(stored.Data());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SenderID, 100001u);
    EXPECT_DOUBLE_EQ(m->SendTime, 45000.25);
    EXPECT_EQ(m->Text, "你好ab");
    // Lengths count GBK bytes, not characters: 2 bytes are the one character that is expected.
    stored.At(34).U32(2);
    EXPECT_EQ(ParseStoredMessage(stored.Data())->Text, "你");

    // 19001 type 3: the request text's length byte claims 200 bytes, 5 came.
    ByteWriter asks = ServerPacket(19001, 73);
    asks.At(26).U32(3).At(34).U32(100009);
    Short(asks, 38, "陌生人", 30);
    asks.At(69).U32(1);
    EXPECT_EQ(ParseFriendNotice(asks.Data())->RequestText, "");  // ends before the text
    asks.At(73).U8(200).Bytes(std::string_view("hello"));
    const auto n = ParseFriendNotice(asks.Data());
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Type, 3u);
    // For type 3 the subject is the id at +34; the 1 at +69 is ignored until the type changes
    // below.
    EXPECT_EQ(n->Subject(), 100009u);
    EXPECT_EQ(n->NickName, "陌生人");
    EXPECT_EQ(n->RequestText, "hello");
    // Types other than 3 name the user at +69 and carry no text.
    asks.At(26).U32(1);
    EXPECT_EQ(ParseFriendNotice(asks.Data())->Subject(), 1u);
    EXPECT_EQ(ParseFriendNotice(asks.Data())->RequestText, "");

    // 19010: the length byte claims 255, three bytes came.
    ByteWriter notice = ServerPacket(19010, 20);
    // The kind is at +14 and the length byte at +19, the last byte of the smallest packet, so the
    // text starts right where that packet ends.
    notice.At(14).U8(1).At(19).U8(255).Bytes(std::string_view("abc"));
    const auto s = ParseServerNotice(notice.Data());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Kind, 1);
    EXPECT_EQ(s->Text, "abc");
}

// Each size is one byte below the smallest accepted packet. For lists and texts that minimum is
// the head alone, since no entries or no text is valid; for answers carrying a user record it
// includes the whole record, for example 30 + 756 - 1 = 785.
TEST(SessionAnswerLayouts, PacketsShorterThanTheirLayoutAreRefused) {
    const auto cut = [](std::uint32_t code, std::size_t size) {
        return ServerPacket(code, size).Take();
    };
    EXPECT_FALSE(ParseOwnStatusNotice(cut(10012, 22)));
    EXPECT_FALSE(ParseFriendStatusNotice(cut(10013, 22)));
    EXPECT_FALSE(ParseFindUserAnswer(cut(10037, 29)));
    EXPECT_FALSE(ParsePasswordAnswer(cut(10057, 21)));
    EXPECT_FALSE(ParseLimitLoginAnswer(cut(10059, 26)));
    EXPECT_FALSE(ParseUserDetailsAnswer(cut(10062, 785)));
    EXPECT_FALSE(ParseOwnDetailsAnswer(cut(10067, 777)));
    EXPECT_FALSE(ParseRegisterAnswer(cut(10072, 85)));
    EXPECT_FALSE(ParseFriendRequestAnswer(cut(10082, 25)));
    EXPECT_FALSE(ParseStoredMessage(cut(10122, 37)));
    EXPECT_FALSE(ParseEmotionAnswer(cut(10132, 25)));
    EXPECT_FALSE(ParseEmotion3DPriceAnswer(cut(10137, 25)));
    EXPECT_FALSE(ParseFriendNotice(cut(19001, 72)));
    EXPECT_FALSE(ParseServerNotice(cut(19010, 19)));
    EXPECT_FALSE(ParseRelayAddressAnswer(cut(19051, 23)));
    EXPECT_FALSE(ParseRoomCategoryAnswer(cut(30016, 29)));
    EXPECT_FALSE(ParseRoomAnswer(cut(30012, 29)));
    EXPECT_FALSE(ParseRoomInvitation(cut(30090, 60)));
}

}  // namespace
}  // namespace kal
