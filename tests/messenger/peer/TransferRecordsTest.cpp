/*
 * Pins the byte layout of the transfer commands and of the data and request records, since both
 * ends must agree on each offset. The tests pack a record, read single bytes and integers at fixed
 * positions, and parse it back. Short, foreign or lying records are then fed to Parse. The last
 * two tests hold the faster routines, which write records in place and compare keys without
 * parsing, to the results of Pack and Parse, so a change to one side has to be made on the other
 * too.
 */
#include <gtest/gtest.h>

#include "messenger/peer/TransferRecords.h"
#include "platform/base/ByteIO.h"

namespace kal {
namespace {

TUserRecord Own() {
    TUserRecord u;
    u.UserID = 100001;
    u.PublicAddress = 0x0A0B0C0D;
    u.PublicPort = 0x1234;
    u.LoginValue = 99;  // never written: transfer commands carry 0
    u.SessionID = 0xCAFE;
    return u;
}

// Integers are little-endian: the layout test below raises a length by setting its fourth byte.
std::uint32_t U32At(const std::vector<std::uint8_t>& r, std::size_t at) {
    return ByteReader(r).At(at).U32();
}

// The fields are read in sequence, so the order of these lines is the layout. They take 26 bytes,
// which is why each command's own fields start at offset 26. The first value is 56 for all
// commands, whatever their size, so it is not the record's length.
void ExpectHeader(const std::vector<std::uint8_t>& r, std::uint32_t code) {
    ByteReader h(r);
    EXPECT_EQ(h.U32(), 56u);
    EXPECT_EQ(h.U32(), code);
    EXPECT_EQ(h.U32(), 0x0A0B0C0Du);
    EXPECT_EQ(h.U16(), 0x1234u);
    EXPECT_EQ(h.U32(), 0u);
    EXPECT_EQ(h.U32(), 100001u);
    EXPECT_EQ(h.U32(), 0xCAFEu);
}

// Texts sit in fields of fixed width behind a length byte, so a short text does not shift what
// follows. In the offer the transfer key's length is at 71 and its 80 bytes at 72 to 151, which
// puts the name's length at 152.
TEST(TransferRecords, EachCommandHasItsSizeAndItsFieldsAtTheirOffsets) {
    TFileOffer o;
    o.RelayServerIP = 0x11223344;
    o.ReceiverID = 100002;
    o.SenderID = 100001;
    o.FileKey = "0123456789ABCDEF0123456789ABCDEF";
    o.TransferKey = "100001_100002_0123456789ABCDEF0123456789ABCDEF_5";
    o.FileName = "报告.txt";
    // Needs more than 32 bits, so a size cut to four bytes would show. Parse returns it as it is;
    // the size limit belongs to the list that takes the offer.
    o.FileSize = 0x123456789;
    o.Kind = 1;
    o.Addresses = {"192.0.2.1", 4001, "198.51.100.2", 4002};
    const auto offer = o.Pack(Own());
    ASSERT_EQ(offer.size(), 302u);
    ExpectHeader(offer, 50001);
    EXPECT_EQ(U32At(offer, 26), 0x11223344u);
    EXPECT_EQ(U32At(offer, 30), 100002u);
    EXPECT_EQ(U32At(offer, 34), 100001u);
    EXPECT_EQ(offer[38], 32);
    EXPECT_EQ(offer[71], o.TransferKey.size());
    EXPECT_EQ(offer[152], 8);  // GBK: two characters of two bytes and ".txt"
    EXPECT_EQ(ByteReader(offer).At(253).U64(), 0x123456789u);
    EXPECT_EQ(offer[261], 1);
    EXPECT_EQ(offer[262], 9);
    EXPECT_EQ(U32At(offer, 278), 4001u);
    EXPECT_EQ(offer[282], 12);
    EXPECT_EQ(U32At(offer, 298), 4002u);
    const auto back = TFileOffer::Parse(offer);
    ASSERT_TRUE(back);
    // Comes from the user ID in the header, not from the SenderID field at 34.
    EXPECT_EQ(back->FromUserID, 100001u);
    EXPECT_EQ(back->FileName, "报告.txt");
    EXPECT_EQ(back->FileSize, o.FileSize);
    EXPECT_EQ(back->Addresses, o.Addresses);
    EXPECT_EQ(back->TransferKey, o.TransferKey);

    TFileAnswer a;
    a.SenderID = 100001;
    a.Accept = true;
    a.TransferKey = "k";
    a.Addresses = {"192.0.2.3", 1, "198.51.100.4", 2};
    const auto answer = a.Pack(Own());
    ASSERT_EQ(answer.size(), 152u);
    ExpectHeader(answer, 50002);
    EXPECT_EQ(U32At(answer, 26), 100001u);
    EXPECT_EQ(answer[30], 1);
    EXPECT_EQ(answer[31], 1);
    EXPECT_EQ(answer[112], 9);
    EXPECT_EQ(U32At(answer, 128), 1u);
    EXPECT_EQ(U32At(answer, 148), 2u);
    a.Accept = false;
    const auto no = a.Pack(Own());
    EXPECT_EQ(no[30], 0);
    // These 40 bytes are the two address entries. The fields of `a` are still filled in, so it is
    // Pack that leaves them out.
    for (std::size_t i = 112; i < 152; ++i) EXPECT_EQ(no[i], 0) << i;  // a decline has no addresses

    TFileCancel c;
    c.ReceiverID = 100002;
    c.TransferKey = "key";
    const auto cancel = c.Pack(Own());
    ASSERT_EQ(cancel.size(), 111u);
    ExpectHeader(cancel, 50004);
    EXPECT_EQ(U32At(cancel, 26), 100002u);
    EXPECT_EQ(cancel[30], 3);

    // Both codes share one layout, so Parse has to accept either and report which one it read.
    for (const std::uint32_t code : {50005u, 50006u}) {
        TFileStopOrDone s;
        s.Code = code;
        s.OtherID = 100002;
        s.OwnID = 100001;
        s.TransferKey = "key";
        const auto r = s.Pack(Own());
        ASSERT_EQ(r.size(), 115u);
        ExpectHeader(r, code);
        EXPECT_EQ(U32At(r, 26), 100002u);
        EXPECT_EQ(U32At(r, 30), 100001u);
        EXPECT_EQ(r[34], 3);
        EXPECT_EQ(TFileStopOrDone::Parse(r)->Code, code);
    }
}

// The cancel record is 111 bytes long, so 110 is the longest input that must be refused. Blanks
// and line ends around the key are removed by Parse, not by Pack.
TEST(TransferRecords, ShortOrForeignRecordsAreRefusedAndKeysComeBackTrimmed) {
    TFileCancel c;
    c.TransferKey = " \tk1\r\n";
    auto r = c.Pack(Own());
    EXPECT_EQ(TFileCancel::Parse(r)->TransferKey, "k1");
    EXPECT_FALSE(TFileCancel::Parse(std::span(r).first(110)));
    EXPECT_FALSE(TFileOffer::Parse(r));  // another code
    EXPECT_FALSE(TFileStopOrDone::Parse(r));
    // A length byte that claims more than its field holds is cut to the field.
    r[30] = 255;
    EXPECT_LE(TFileCancel::Parse(r)->TransferKey.size(), 80u);
}

// Fixed sizes: 1448 bytes for data and 136 for a request. The data field spans 108 to 1407 even
// when the block is shorter, so the digest stays at 1408 and the channel at 1424.
TEST(TransferRecords, DataAndRequestRecordsKeepTheirLayout) {
    TFileDataRecord d;
    d.ReceiverID = 7;
    d.TransferKey = "key";
    d.WinStart = 19500;
    d.WinEnd = 39000;
    d.Position = 20800;
    d.Length = 3;
    d.Data = {1, 2, 3};
    d.Digest[0] = 0xAA;
    d.Channel = 2;
    const auto data = d.Pack();
    ASSERT_EQ(data.size(), 1448u);
    EXPECT_EQ(U32At(data, 88), 19500u);
    EXPECT_EQ(U32At(data, 92), 39000u);
    EXPECT_EQ(ByteReader(data).At(96).U64(), 20800u);
    EXPECT_EQ(U32At(data, 104), 3u);
    EXPECT_EQ(data[108 + 2], 3);
    EXPECT_EQ(data[1408], 0xAA);
    EXPECT_EQ(U32At(data, 1424), 2u);
    auto lying = data;
    // Sets the highest byte, turning the length 3 into 0x7F000003. Parse must cut the data to the
    // 1300 bytes of the field rather than read past the record.
    lying[104 + 3] = 0x7F;  // a length far past the data field
    const auto cut = TFileDataRecord::Parse(lying);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Data.size(), 1300u);
    EXPECT_FALSE(TFileDataRecord::Parse(std::span(data).first(1447)));

    TFileRequestRecord q;
    q.SenderID = 9;
    q.TransferKey = "key";
    q.Position = 1300;
    q.WinStart = 0;
    q.WinEnd = 19500;
    q.Channel = 1;
    q.Done = 2600;
    const auto req = q.Pack();
    ASSERT_EQ(req.size(), 136u);
    EXPECT_EQ(ByteReader(req).At(88).U64(), 1300u);
    EXPECT_EQ(U32At(req, 100), 19500u);
    EXPECT_EQ(U32At(req, 104), 1u);
    EXPECT_EQ(U32At(req, 128), 2600u);
    EXPECT_EQ(TFileRequestRecord::Parse(req)->Done, 2600u);
}

// Every block's path writes its records in place: byte for byte what Pack writes, over
// whatever the buffer held before.
TEST(TransferRecords, RecordsWrittenInPlaceAreTheRecordsPackWrites) {
    const std::string key = "1001_1002_0123456789ABCDEF0123456789ABCDEF_5000";
    // Built once from the key and passed to both writers below, in place of the string that Pack
    // takes.
    const TTransferKeyField field(key);
    TFileDataRecord d;
    d.ReceiverID = 1002;
    d.TransferKey = key;
    d.WinStart = 19500;
    d.WinEnd = 39000;
    d.Position = 38350;
    // 39,000 - 38,350 = 650, half a block, so the rest of the data field has to be filled by the
    // writer.
    d.Length = 650;  // the window's short last block
    d.Data.assign(650, 0x5C);
    for (int i = 0; i < 16; ++i) d.Digest[i] = static_cast<std::uint8_t>(i * 3);
    d.Channel = 20;
    // Filled with 0xEE so that a byte the writer skips, such as the padding behind the key or the
    // short block, differs from Pack's output.
    std::vector<std::uint8_t> out(TFileDataRecord::kSize, 0xEE);
    WriteFileData(out.data(), d.ReceiverID, field, d.WinStart, d.WinEnd, d.Position, d.Data.data(),
                  d.Length, d.Digest, d.Channel);
    EXPECT_EQ(out, d.Pack());
    const auto view = TFileDataView::Read(out);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Position, 38350);
    EXPECT_EQ(view->Length, 650u);
    EXPECT_EQ(view->Data[649], 0x5C);
    EXPECT_EQ(view->Digest[15], 45);
    EXPECT_FALSE(TFileDataView::Read(std::span(out).first(1447)));

    TFileRequestRecord q;
    q.SenderID = 1001;
    q.TransferKey = key;
    q.Position = 39000;
    q.WinStart = 39000;
    q.WinEnd = 58500;
    q.Channel = 3;
    // Has its top bit set, so a reader that treated the count as signed would be noticed.
    q.Done = 0x89ABCDEF;
    std::vector<std::uint8_t> req(TFileRequestRecord::kSize, 0xEE);
    WriteFileRequest(req.data(), q.SenderID, field, q.Position, q.WinStart, q.WinEnd, q.Channel,
                     q.Done);
    EXPECT_EQ(req, q.Pack());
    const auto qv = TFileRequestView::Read(req);
    ASSERT_TRUE(qv);
    EXPECT_EQ(qv->Done, 0x89ABCDEFu);
    EXPECT_EQ(qv->WinEnd, 58500u);
}

// A key field matches exactly when Parse would read the session's key from it.
TEST(TransferRecords, AKeyFieldMatchesWhatParseReadsAsTheKey) {
    const std::string key = "1001_1002_ABC_5000";
    const TTransferKeyField field(key);
    struct Row {
        const char* what;
        std::string written;
        // Replaces the length byte after packing. With 5 the key reads as "1001_" and does not
        // match; with 255 it is cut to the field, whose padding is trimmed away, and the key
        // matches.
        int lengthByte;  // -1: as written
        bool matches;
    };
    const Row table[] = {
        {"the key", key, -1, true},
        {"blanks and control characters around it", " \t" + key + "\r\n", -1, true},
        {"one character more", key + "X", -1, false},
        {"one character less", key.substr(1), -1, false},
        {"a length byte that stops short", key, 5, false},
        {"a length byte past the field", key, 255, true},
        {"another letter case", "1001_1002_abc_5000", -1, false},
        {"empty", "", -1, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        TFileRequestRecord q;
        q.TransferKey = row.written;
        auto r = q.Pack();
        // The offset names the length byte itself; the key's characters follow it.
        if (row.lengthByte >= 0) r[TFileRequestRecord::kOffTransferKey] = row.lengthByte;
        const bool parsed = TFileRequestRecord::Parse(r)->TransferKey == key;
        EXPECT_EQ(parsed, row.matches);
        EXPECT_EQ(field.Matches(r.data(), TFileRequestRecord::kOffTransferKey), row.matches);
    }
}

}  // namespace
}  // namespace kal
