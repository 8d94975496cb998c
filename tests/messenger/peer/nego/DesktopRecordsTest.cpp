/*
 * Checks the byte layout of the desktop sharing records. Each layout test packs a record with the
 * fixed user from Own(), compares the bytes at absolute offsets and then parses the same bytes
 * back, so an error that Pack and Parse share still shows. ExpectHeader repeats the values Own()
 * sets, so the two must change together. The last test feeds Parse records that are cut short,
 * carry another code or overstate a text length.
 */
#include <gtest/gtest.h>

#include "messenger/peer/DesktopRecords.h"
#include "platform/base/ByteIO.h"

namespace kal {
namespace {

TUserRecord Own() {
    TUserRecord u;
    u.UserID = 100001;
    u.PublicAddress = 0x0A0B0C0D;
    u.PublicPort = 0x1234;
    u.LoginValue = 99;  // never written: session commands carry 0
    u.SessionID = 0xCAFE;
    return u;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& r, std::size_t at) {
    return ByteReader(r).At(at).U32();
}

// The header fills bytes 0 to 25, so a record's own fields start at 26.
void ExpectHeader(const std::vector<std::uint8_t>& r, std::uint32_t code) {
    ByteReader h(r);
    EXPECT_EQ(h.U32(), 56u);
    EXPECT_EQ(h.U32(), code);
    EXPECT_EQ(h.U32(), 0x0A0B0C0Du);
    EXPECT_EQ(h.U32(), 0x1234u);  // u16 port, then the u16 low half of the zero login value
    // Overlaps the previous read by two bytes to cover the whole login value, 14 to 17, which must
    // be zero although Own() sets 99.
    EXPECT_EQ(ByteReader(r).At(14).U32(), 0u);
    EXPECT_EQ(ByteReader(r).At(18).U32(), 100001u);
    EXPECT_EQ(ByteReader(r).At(22).U32(), 0xCAFEu);
}

TEST(DesktopRecords, InvitationHasItsSizeAndFieldsAndComesBack) {
    TDesktopInvite i;
    i.ServerAddress = 0x11223344;
    i.TargetID = 100002;
    i.SharerID = 100001;
    i.ScreenWidth = 1366;
    i.ScreenHeight = 768;
    i.Addresses = {"192.168.1.20", 4001, "198.51.100.2", 4002};
    const auto r = i.Pack(Own());
    ASSERT_EQ(r.size(), 86u);
    ExpectHeader(r, 50015);
    EXPECT_EQ(U32At(r, 26), 0x11223344u);
    EXPECT_EQ(U32At(r, 30), 100002u);
    EXPECT_EQ(U32At(r, 34), 100001u);
    EXPECT_EQ(U32At(r, 38), 1366u);
    EXPECT_EQ(U32At(r, 42), 768u);
    // An address takes 20 bytes: a length byte, 15 bytes of text and a u32 port. The first runs
    // from 46 to 65 with its port at 62, the second from 66 with its port at 82.
    EXPECT_EQ(r[46], 12);
    EXPECT_EQ(std::string(r.begin() + 47, r.begin() + 59), "192.168.1.20");
    EXPECT_EQ(r[59], 0);  // the rest of the text field stays zero
    EXPECT_EQ(U32At(r, 62), 4001u);
    EXPECT_EQ(r[66], 12);
    EXPECT_EQ(U32At(r, 82), 4002u);

    const auto back = TDesktopInvite::Parse(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->FromUserID, 100001u);
    EXPECT_EQ(back->ServerAddress, i.ServerAddress);
    EXPECT_EQ(back->TargetID, i.TargetID);
    EXPECT_EQ(back->SharerID, i.SharerID);
    EXPECT_EQ(back->ScreenWidth, 1366u);
    EXPECT_EQ(back->ScreenHeight, 768u);
    EXPECT_EQ(back->Addresses, i.Addresses);
}

TEST(DesktopRecords, CancelAndStopShareOneLayoutUnderTheirCodes) {
    for (const std::uint32_t code : {cmd::DesktopCancel, cmd::DesktopStop}) {
        SCOPED_TRACE(code);
        TDesktopCancelOrStop c;
        c.Code = code;
        c.TargetID = 100002;
        c.SenderID = 100001;
        const auto r = c.Pack(Own());
        // 26 header bytes and two u32 ids.
        ASSERT_EQ(r.size(), 34u);
        ExpectHeader(r, code);
        EXPECT_EQ(U32At(r, 26), 100002u);
        EXPECT_EQ(U32At(r, 30), 100001u);
        const auto back = TDesktopCancelOrStop::Parse(r);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Code, code);
        EXPECT_EQ(back->FromUserID, 100001u);
        EXPECT_EQ(back->TargetID, 100002u);
        EXPECT_EQ(back->SenderID, 100001u);
    }
}

TEST(DesktopRecords, AnswerCarriesAddressesOnlyWhenAccepting) {
    TDesktopAnswer a;
    a.TargetID = 100001;
    a.AnswererID = 100002;
    a.Accept = true;
    a.Addresses = {"10.0.0.7", 5001, "203.0.113.9", 5002};
    const auto yes = a.Pack(Own());
    // 26 header bytes, two ids, the accept byte and two addresses of 20 bytes: 26 + 8 + 1 + 40 =
    // 75.
    ASSERT_EQ(yes.size(), 75u);
    ExpectHeader(yes, 50017);
    EXPECT_EQ(U32At(yes, 26), 100001u);
    EXPECT_EQ(U32At(yes, 30), 100002u);
    EXPECT_EQ(yes[34], 1);
    EXPECT_EQ(yes[35], 8);
    EXPECT_EQ(U32At(yes, 51), 5001u);
    EXPECT_EQ(yes[55], 11);
    EXPECT_EQ(U32At(yes, 71), 5002u);
    const auto back = TDesktopAnswer::Parse(yes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Accept);
    EXPECT_EQ(back->AnswererID, 100002u);
    EXPECT_EQ(back->Addresses, a.Addresses);

    // The addresses stay set in `a`, so the zeros below show that Pack leaves them out of a
    // refusal while the record keeps its length.
    a.Accept = false;
    const auto no = a.Pack(Own());
    ASSERT_EQ(no.size(), 75u);
    EXPECT_EQ(no[34], 0);
    for (std::size_t at = 35; at < 75; ++at) EXPECT_EQ(no[at], 0) << at;
}

TEST(DesktopRecords, ParseRefusesShortRecordsAndOtherCodes) {
    const auto invite = TDesktopInvite{}.Pack(Own());
    const auto stop = TDesktopCancelOrStop{cmd::DesktopStop}.Pack(Own());
    const auto answer = TDesktopAnswer{}.Pack(Own());
    using Span = std::span<const std::uint8_t>;
    EXPECT_FALSE(TDesktopInvite::Parse(Span(invite).first(85)));
    EXPECT_FALSE(TDesktopInvite::Parse(answer));
    EXPECT_FALSE(TDesktopCancelOrStop::Parse(Span(stop).first(33)));
    // Here the length is right for a cancel or stop, so only the code can make Parse refuse.
    EXPECT_FALSE(TDesktopCancelOrStop::Parse(Span(invite).first(34)));
    EXPECT_FALSE(TDesktopAnswer::Parse(Span(answer).first(74)));
    EXPECT_FALSE(TDesktopAnswer::Parse(Span(stop)));
    EXPECT_FALSE(TDesktopAnswer::Parse(Span()));

    // An address text whose length byte claims more than its field stays inside the field.
    auto hostile = answer;
    hostile[34] = 1;
    hostile[35] = 0xFF;
    // Fills all 15 text bytes, so no zero ends the text early.
    for (std::size_t at = 36; at < 51; ++at) hostile[at] = '9';
    const auto back = TDesktopAnswer::Parse(hostile);
    ASSERT_TRUE(back);
    EXPECT_LE(back->Addresses.LanIP.size(), 15u);
}

}  // namespace
}  // namespace kal
