/*
 * These tests pin down the packed layout of the full user record, 756 bytes, and of the short
 * network record, 109 bytes. FullRecord and FullNetRecord fill the fields with known values; the
 * tests serialise them, read numbers and strings back at fixed offsets through At and ShortAt, and
 * then read the whole record again. Other tests alter length bytes, overfill text fields or
 * shorten the input to see that one field cannot spill into the next. The last two widen a short
 * record into a full one, first as a new record and then over an existing one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/UserRecord.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {
namespace {

// Every field set to a value of its own, so that a field written at the wrong offset or
// width shows as a mismatch somewhere.
TUserRecord FullRecord() {
    TUserRecord u;
    u.UserID = 0x11223344;
    u.NickName = "中文昵称";
    u.AliasName = "alias";
    u.UserPwd = "secret";
    // Unlike the nickname, which is given as UTF-8 and written as GBK, this field passes through
    // unconverted.
    u.String99 = "\xD5\xC5\xC8\xFD";  // raw GBK, kept as bytes
    u.HeadID = 0x0102;
    u.Sex = 1;
    u.Age = 0x0304;
    u.Value138 = 0x05060708;
    u.CoinBalance = -1234;
    u.UserType = 2;
    u.UserScore = -5678;
    u.UserLevel = 0x090A;
    u.Country = "China";
    u.Province = "同学";
    u.Phone = "phone";
    u.Mobile = "mobile";
    u.Email = "e@x";
    u.QQ = "12345";
    // The note fills its 250 bytes exactly, so a write that ran over would damage the spare bytes
    // right after it.
    u.Note = std::string(250, 'n');
    // The 24 spare bytes are numbered 1 to 24, so a shift shows at either end: offset 631 must
    // hold 1 and offset 654 must hold 24.
    for (std::size_t i = 0; i < u.Spare631.size(); ++i) u.Spare631[i] = static_cast<uint8_t>(i + 1);
    u.Value655 = 0x0B0C0D0E;
    u.Value659 = 0x0F101112;
    u.Value663 = 0x1314;
    u.Value665 = 0x1516;
    u.FriendRequestMode = 2;
    u.LimitLogin = 1;
    u.MachineCode = "0123456789abcdef0123456789abcdef";
    u.LoginState = kLoginStateLoggedIn;
    u.GroupID = kGroupBlacklist;
    u.Status = kStatusAway;
    u.LoginStatus = kStatusHidden;
    u.LoginValue = 0x17181920;
    u.PublicAddress = 0x0100007F;  // 127.0.0.1 as inet_addr gives it
    u.PublicPort = 0x2122;
    u.SessionID = 0x23242526;
    u.Value745 = 0x27282930;
    u.Value749 = 0x3132;
    u.BlinkPhase = -1;
    u.Value755 = 0x33;
    return u;
}

std::vector<std::uint8_t> RecordBytes(const TUserRecord& u) {
    ByteWriter w;
    u.Write(w);
    return w.Take();
}

// Reads a number at an absolute offset, independent of the record's own reader. A width other than
// 1 or 2 is read as four bytes. The result is unsigned, so tables that expect a negative field
// must cast it to 32 bits first.
std::uint64_t At(const std::vector<std::uint8_t>& b, std::size_t offset, int width) {
    ByteReader r(b);
    r.At(offset);
    switch (width) {
        case 1:
            return r.U8();
        case 2:
            return r.U16();
        default:
            return r.U32();
    }
}

// The short string at an offset as raw bytes: its length byte, then that many bytes.
std::string ShortAt(const std::vector<std::uint8_t>& b, std::size_t offset) {
    // Only the offset is bounds-checked here. The length byte is taken as it stands, so the bytes
    // must come from a record that was written properly.
    const std::size_t n = b.at(offset);
    return std::string(b.begin() + offset + 1, b.begin() + offset + 1 + n);
}

// One expected number in a packed record, used for both formats. The field text only labels a
// failure, so the loop over the table can say which entry was wrong.
struct NumberAt {
    const char* field;
    std::size_t offset;
    int width;
    std::uint64_t value;
};

TEST(UserRecord, WritesEveryFieldAtItsOffset) {
    const auto b = RecordBytes(FullRecord());
    ASSERT_EQ(b.size(), TUserRecord::kSize);
    ASSERT_EQ(b.size(), 756u);

    // The fields follow each other without alignment padding, so four-byte numbers may start at
    // odd offsets such as 655. Negative values are compared in two's complement: the blacklist
    // group, -3, is expected as 0xFFFFFFFD.
    const NumberAt numbers[] = {
        {"UserID", 0, 4, 0x11223344},
        {"HeadID", 132, 2, 0x0102},
        {"Sex", 134, 2, 1},
        {"Age", 136, 2, 0x0304},
        {"value 138", 138, 4, 0x05060708},
        {"coin balance", 142, 4, static_cast<std::uint32_t>(-1234)},
        {"UserType", 146, 2, 2},
        {"UserScore", 148, 4, static_cast<std::uint32_t>(-5678)},
        {"UserLevel", 152, 2, 0x090A},
        {"spare 631 first", 631, 1, 1},
        {"spare 631 last", 654, 1, 24},
        {"value 655", 655, 4, 0x0B0C0D0E},
        {"value 659", 659, 4, 0x0F101112},
        {"value 663", 663, 2, 0x1314},
        {"value 665", 665, 2, 0x1516},
        {"friend-request mode", 667, 2, 2},
        {"limit login", 669, 1, 1},
        {"login state", 721, 4, 0},
        {"GroupID", 725, 4, static_cast<std::uint32_t>(-3)},
        {"status", 729, 1, 1},
        {"login status", 730, 1, 2},
        {"login value", 731, 4, 0x17181920},
        {"public address", 735, 4, 0x0100007F},
        {"public port", 739, 2, 0x2122},
        {"session id", 741, 4, 0x23242526},
        {"value 745", 745, 4, 0x27282930},
        {"value 749", 749, 2, 0x3132},
        {"blink phase", 751, 4, 0xFFFFFFFF},
        {"value 755", 755, 1, 0x33},
    };
    for (const auto& n : numbers) EXPECT_EQ(At(b, n.offset, n.width), n.value) << n.field;

    // The public address keeps its network-order bytes: 127, 0, 0, 1.
    EXPECT_EQ(b[735], 127);
    // The number 0x0100007F is written low byte first as 7F 00 00 01, which is the order of the
    // dotted address.
    EXPECT_EQ(b[738], 1);

    struct TextAt {
        const char* field;
        std::size_t offset;
        std::string gbk;
    };
    // The expected texts are GBK bytes even where FullRecord gave UTF-8: the four-character
    // nickname becomes 8 bytes. A string at offset 4 with its length byte and 30 bytes of text
    // ends at 34, so the next one starts at 35.
    const TextAt texts[] = {
        {"NickName", 4, "\xD6\xD0\xCE\xC4\xEA\xC7\xB3\xC6"},
        {"AliasName", 35, "alias"},
        {"UserPwd", 66, "secret"},
        {"string 99", 99, "\xD5\xC5\xC8\xFD"},
        {"Country", 154, "China"},
        {"Province", 205, "\xCD\xAC\xD1\xA7"},
        {"Phone", 256, "phone"},
        {"Mobile", 287, "mobile"},
        {"Email", 318, "e@x"},
        {"QQ", 349, "12345"},
        {"Note", 380, std::string(250, 'n')},
        {"machine code", 670, "0123456789abcdef0123456789abcdef"},
    };
    for (const auto& t : texts) EXPECT_EQ(ShortAt(b, t.offset), t.gbk) << t.field;
}

TEST(UserRecord, ReadsBackWhatItWrote) {
    const TUserRecord u = FullRecord();
    const auto b = RecordBytes(u);
    ByteReader r(b);
    EXPECT_EQ(TUserRecord::Read(r), u);
    EXPECT_EQ(r.Pos(), TUserRecord::kSize);
}

TEST(UserRecord, ReadsAtTheCursorOfALargerPacket) {
    // The login answer carries the record at +47, the details answer at +30.
    ByteWriter w;
    // Placing the writer at 47 makes the record start in the middle of the packet, so the offsets
    // must count from the cursor and not from the start of the buffer.
    w.At(47);
    FullRecord().Write(w);
    // A marker right behind the record. Reading it back as the next byte shows that the record
    // read consumed exactly 756 bytes.
    w.U8(0xEE);
    const auto packet = w.Take();
    ASSERT_EQ(packet.size(), 47u + 756u + 1u);
    ByteReader r(packet);
    r.At(47);
    EXPECT_EQ(TUserRecord::Read(r), FullRecord());
    EXPECT_EQ(r.U8(), 0xEE);
}

TEST(UserRecord, DefaultsToNotLoggedInAndOffline) {
    const TUserRecord u;
    // Logged in is state 0, so a record that was merely zeroed would pass as logged in. The
    // default has to be set explicitly.
    EXPECT_EQ(u.LoginState, -3);
    EXPECT_FALSE(u.IsLoggedIn());
    EXPECT_EQ(u.Status, 3);
    EXPECT_EQ(u.LoginStatus, 3);
    EXPECT_EQ(u.UserType, 1);
    TUserRecord in = u;
    in.LoginState = kLoginStateLoggedIn;
    EXPECT_TRUE(in.IsLoggedIn());
}

TEST(UserRecord, CanPayOnlyWhatANonNegativeBalanceCovers) {
    struct Case {
        std::int32_t balance;
        std::uint32_t price;
        bool canPay;
    };
    // The cases sit where signed and unsigned values meet. A balance of -5 read as unsigned would
    // be huge and cover a price of 3, and a price of 0xFFFFFFFF read as signed would be -1 and
    // look affordable. A negative balance cannot even pay 0.
    const Case cases[] = {
        {0, 0, true},   {10, 10, true}, {10, 11, false},
        {-1, 0, false}, {-5, 3, false}, {INT32_MAX, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        TUserRecord u;
        u.CoinBalance = c.balance;
        EXPECT_EQ(u.CanPay(c.price), c.canPay) << c.balance << " pays " << c.price;
    }
}

TEST(UserRecord, ClampsLengthBytesThatClaimMoreThanTheField) {
    auto b = RecordBytes(FullRecord());
    // NickName: length 200 over a 30-byte field whose bytes are all 'A'.
    b[4] = 200;
    // This fills offsets 5 to 34, the 30 bytes of the nickname, and stops before the alias length
    // byte at 35.
    std::fill(b.begin() + 5, b.begin() + 35, 'A');
    // Note: length 255 over its 250 bytes.
    b[380] = 255;
    // Machine code: length 51 over 50 bytes.
    b[670] = 51;
    ByteReader r(b);
    const TUserRecord u = TUserRecord::Read(r);
    EXPECT_EQ(u.NickName, std::string(30, 'A'));
    EXPECT_EQ(u.AliasName, "alias");  // the next field is untouched
    EXPECT_EQ(u.Note, std::string(250, 'n'));
    // Only the size is compared, because the 32 characters of the code are followed by unused
    // bytes that the false length takes in.
    EXPECT_EQ(u.MachineCode.size(), 50u);
    // The login state sits at 721, right after the one length byte and 50 text bytes that start at
    // 670. It still reads correctly, so the reader moves on by the field's width and not by the
    // claimed length.
    EXPECT_EQ(u.LoginState, kLoginStateLoggedIn);
}

TEST(UserRecord, CutsLongTextOnCharacterBoundaries) {
    // Capacities count GBK bytes (two for each Chinese character): a nickname holds 30, a
    // note 250.
    const auto chinese = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "中";
        return text;
    };
    struct Case {
        const char* what;
        // A pointer to member lets one loop set and read whichever text field the case names.
        std::string TUserRecord::*field;
        std::size_t offset;
        std::string text;
        std::size_t gbkBytes;
    };
    // A two-byte character that does not fit whole is dropped. With one Latin letter in front, 14
    // characters give 1 + 28 = 29 bytes and a 15th would need 31, so the nickname ends at 29. The
    // odd note ends at 1 + 124 * 2 = 249 in the same way.
    const Case cases[] = {
        {"Latin nickname", &TUserRecord::NickName, 4, std::string(40, 'x'), 30},
        {"Chinese nickname", &TUserRecord::NickName, 4, chinese(20), 30},  // 15 fit exactly
        // The 15th character would need bytes 30 and 31.
        {"odd nickname", &TUserRecord::NickName, 4, "a" + chinese(20), 29},
        {"Chinese note that fits", &TUserRecord::Note, 380, chinese(125), 250},
        {"Chinese note", &TUserRecord::Note, 380, chinese(200), 250},  // 125 characters
        {"odd note", &TUserRecord::Note, 380, "a" + chinese(200), 249},
    };
    for (const auto& c : cases) {
        TUserRecord u;
        u.*c.field = c.text;
        const auto b = RecordBytes(u);
        ASSERT_EQ(b.size(), 756u);
        // The byte at the field's offset is its length byte, so this compares the stored GBK
        // length.
        EXPECT_EQ(b[c.offset], c.gbkBytes) << c.what;
        ByteReader r(b);
        const std::string back = TUserRecord::Read(r).*c.field;
        // The text read back has to be a prefix of the original. Half a character at the cut would
        // decode to something else and fail here.
        EXPECT_EQ(back, c.text.substr(0, back.size())) << c.what;
        EXPECT_EQ(Gbk::FromUtf8(back).size(), c.gbkBytes) << c.what;
    }
    // The field after each is untouched.
    TUserRecord u;
    // Both texts are far longer than their fields: 80 GBK bytes for 30 and 400 for 250.
    u.NickName = chinese(40);
    u.Note = chinese(200);
    const auto b = RecordBytes(u);
    EXPECT_EQ(At(b, 35, 1), 0u) << "alias length byte overwritten";
    EXPECT_EQ(At(b, 631, 4), 0u) << "the spare bytes after the note overwritten";
}

TEST(UserRecord, RefusesARecordShorterThan756Bytes) {
    const auto b = RecordBytes(FullRecord());
    // One byte is missing, so only the last field, the single byte at 755, is out of reach. The
    // read throws instead of returning a record that is almost complete.
    ByteReader r(b.data(), b.size() - 1);
    EXPECT_THROW(TUserRecord::Read(r), ByteRangeError);
}

// Many values differ from those in FullRecord, such as a HeadID of 0x0B01 against 0x0102, so the
// widening tests can tell which of the two records a value came from.
TNetUserRecord FullNetRecord() {
    TNetUserRecord n;
    n.UserID = 0xA1A2A3A4;
    n.NickName = "好友";
    n.AliasName = "pal";
    n.HeadID = 0x0B01;
    n.Sex = 1;
    n.Unread70 = 0xDEADBEEF;
    n.UserType = 2;
    n.UserLevel = 0x0B02;
    n.Value663 = 0x0B03;
    n.Value665 = 0x0B04;
    n.FriendRequestMode = 1;
    n.LoginState = kLoginStateLoggedIn;
    n.GroupID = 4;
    n.LoginValue = 0xB5B6B7B8;
    n.Status = kStatusAway;
    n.PublicAddress = 0x0100007F;
    n.PublicPort = 0x0B05;
    n.Value745 = 0xC1C2C3C4;
    n.Value749 = 0x0B06;
    return n;
}

TEST(NetUserRecord, WritesEveryFieldAtItsOffset) {
    ByteWriter w;
    FullNetRecord().Write(w);
    const auto b = w.Take();
    ASSERT_EQ(b.size(), TNetUserRecord::kSize);
    ASSERT_EQ(b.size(), 109u);
    // The two short strings take offsets 4 to 65, so the numbers start at 66. The last one, two
    // bytes at 107, ends the record at 109.
    const NumberAt numbers[] = {
        {"user id", 0, 4, 0xA1A2A3A4},
        {"head", 66, 2, 0x0B01},
        {"sex", 68, 2, 1},
        {"not read", 70, 4, 0xDEADBEEF},
        {"user class", 74, 2, 2},
        {"wealth level", 76, 2, 0x0B02},
        {"value 663", 78, 2, 0x0B03},
        {"value 665", 80, 2, 0x0B04},
        {"request mode", 82, 2, 1},
        {"login state", 84, 4, 0},
        {"group", 88, 4, 4},
        {"login value", 92, 4, 0xB5B6B7B8},
        {"status", 96, 1, 1},
        {"public address", 97, 4, 0x0100007F},
        {"public port", 101, 2, 0x0B05},
        {"value 745", 103, 4, 0xC1C2C3C4},
        {"value 749", 107, 2, 0x0B06},
    };
    for (const auto& n : numbers) EXPECT_EQ(At(b, n.offset, n.width), n.value) << n.field;
    EXPECT_EQ(ShortAt(b, 4), "\xBA\xC3\xD3\xD1");
    EXPECT_EQ(ShortAt(b, 35), "pal");

    ByteReader r(b);
    EXPECT_EQ(TNetUserRecord::Read(r), FullNetRecord());
}

TEST(NetUserRecord, ClampsLengthBytesThatClaimMoreThanTheField) {
    ByteWriter w;
    FullNetRecord().Write(w);
    auto b = w.Take();
    // The false lengths reach past both 30-byte fields. The field bytes are not refilled here, so
    // the clamped texts take in the zero bytes after the real text: 4 + 26 for the nickname and 3
    // + 27 for the alias.
    b[4] = 255;
    b[35] = 31;
    ByteReader r(b);
    const auto n = TNetUserRecord::Read(r);
    // The whole 30-byte field and nothing of the next one.
    EXPECT_EQ(n.NickName, "好友" + std::string(26, '\0'));
    EXPECT_EQ(n.AliasName, "pal" + std::string(27, '\0'));
    // The head id follows the alias directly at 66, so a correct value shows that the false
    // lengths did not move the cursor.
    EXPECT_EQ(n.HeadID, 0x0B01);
}

TEST(NetUserRecord, WidensIntoANewRecord) {
    const TUserRecord u = FullNetRecord().Widen();
    EXPECT_EQ(u.UserID, 0xA1A2A3A4);
    EXPECT_EQ(u.NickName, "好友");
    EXPECT_EQ(u.AliasName, "pal");
    EXPECT_EQ(u.HeadID, 0x0B01);
    EXPECT_EQ(u.Sex, 1);
    EXPECT_EQ(u.UserType, 2);
    EXPECT_EQ(u.UserLevel, 0x0B02);
    EXPECT_EQ(u.Value663, 0x0B03);
    EXPECT_EQ(u.Value665, 0x0B04);
    EXPECT_EQ(u.FriendRequestMode, 1);
    EXPECT_EQ(u.LoginState, kLoginStateLoggedIn);
    EXPECT_EQ(u.GroupID, 4);
    EXPECT_EQ(u.LoginValue, 0xB5B6B7B8);
    EXPECT_EQ(u.Status, kStatusAway);
    // The short form has one status byte, and widening copies it into both status fields.
    EXPECT_EQ(u.LoginStatus, kStatusAway);
    EXPECT_EQ(u.PublicAddress, 0x0100007Fu);
    EXPECT_EQ(u.PublicPort, 0x0B05);
    EXPECT_EQ(u.Value745, 0xC1C2C3C4);
    EXPECT_EQ(u.Value749, 0x0B06);
    // From here on come fields that the short form lacks, which hold their defaults in a new
    // record.
    EXPECT_EQ(u.LimitLogin, 0);
    EXPECT_EQ(u.MachineCode, "");
    EXPECT_EQ(u.SessionID, 0u);
    EXPECT_EQ(u.Age, 0);
}

TEST(NetUserRecord, WideningAnExistingRecordClearsDetailsAndKeepsMachineFields) {
    TUserRecord u = FullRecord();
    FullNetRecord().WidenInto(u);

    // The expected record is a fresh widening plus the two fields that must survive. Comparing
    // whole records also catches any other old value that was left behind.
    TUserRecord expected = FullNetRecord().Widen();
    expected.LimitLogin = 1;
    expected.MachineCode = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(u, expected);

    // Spelled out, the fields the short form does not carry:
    EXPECT_EQ(u.UserPwd, "");
    EXPECT_EQ(u.String99, "");
    EXPECT_EQ(u.Age, 0);
    EXPECT_EQ(u.CoinBalance, 0);
    EXPECT_EQ(u.UserScore, 0);
    EXPECT_EQ(u.Value138, 0u);
    for (const auto* text :
         {&u.Country, &u.Province, &u.Phone, &u.Mobile, &u.Email, &u.QQ, &u.Note}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(u.Value655, 0u);
    EXPECT_EQ(u.Value659, 0u);
    EXPECT_EQ(u.SessionID, 0u);
    // The blink phase was -1 before the call, so 0 means that it was reset and not just left
    // alone.
    EXPECT_EQ(u.BlinkPhase, 0);
    EXPECT_EQ(u.Value755, 0);
}

}  // namespace
}  // namespace kal
