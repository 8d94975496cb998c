/*
 * Checks conversion between UTF-8 and GBK, cutting of GBK text, strict UTF-8 validation, and short
 * strings stored as a length byte plus a fixed-size field. Conversion never fails on the bad input
 * tried here: it puts "?" into GBK and U+FFFD into UTF-8. The short string tests write through
 * ByteWriter and read through ByteReader, where a field takes one byte more than its size however
 * short the text is.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/Gbk.h"

namespace kal {
namespace {

struct TextCase {
    std::string utf8;
    std::string gbk;
};

// Literals are split where a hex escape is followed by a letter such as "b" or "c", which would
// otherwise be read as another hex digit. The euro sign is the single byte 0x80, as in code page
// 936.
const TextCase kRoundTrips[] = {
    {"", ""},
    {"hello, 123", "hello, 123"},
    {"密码", "\xC3\xDC\xC2\xEB"},
    {"中文", "\xD6\xD0\xCE\xC4"},
    {"a中b文c",
     "a\xD6\xD0"
     "b\xCE\xC4"
     "c"},
    {"宋体", "\xCB\xCE\xCC\xE5"},
    {"€", "\x80"},
};

TEST(Gbk, RoundTripsKnownBytes) {
    for (const auto& c : kRoundTrips) {
        EXPECT_EQ(Gbk::FromUtf8(c.utf8), c.gbk) << c.utf8;
        EXPECT_EQ(Gbk::ToUtf8(c.gbk), c.utf8) << c.utf8;
    }
}

TEST(Gbk, CharactersGbkCannotHoldBecomeQuestionMarks) {
    // A valid character gives one "?" however many bytes it has, while the two stray bytes of the
    // cut-off character below give one each.
    EXPECT_EQ(Gbk::FromUtf8("a😀b"), "a?b");                // outside the BMP
    EXPECT_EQ(Gbk::FromUtf8("\xEA\xB0\x80"), "?");         // a Hangul syllable
    EXPECT_EQ(Gbk::FromUtf8("x\xFFy"), "x?y");             // not UTF-8 at all
    EXPECT_EQ(Gbk::FromUtf8("中\xE4\xB8"), "\xD6\xD0??");  // cut off at the end
}

TEST(Gbk, InvalidGbkBecomesReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(Gbk::ToUtf8("a\xFF"
                          "b"),
              "a" + fffd + "b");
    // Only the lead byte is replaced; the 0x30 after it survives as "0".
    EXPECT_EQ(Gbk::ToUtf8("\xD6\x30"), fffd + "0");  // a lead byte with an ASCII byte after it
    EXPECT_EQ(Gbk::ToUtf8("ab\xD6"), "ab" + fffd);   // a lead byte at the very end
    EXPECT_EQ(Gbk::ToUtf8(std::string(3, '\xFF')), fffd + fffd + fffd);
}

TEST(Gbk, ConvertsLongTextWhole) {
    std::string utf8;
    for (int i = 0; i < 3000; ++i) utf8 += "中a";
    const std::string gbk = Gbk::FromUtf8(utf8);
    // 3000 pairs of two bytes plus one; the UTF-8 input is 12000 bytes.
    EXPECT_EQ(gbk.size(), 9000u);
    EXPECT_EQ(Gbk::ToUtf8(gbk), utf8);
}

TEST(Gbk, ConvertsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed; the counts are read only after
    // the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 500; ++i) {
                if (Gbk::ToUtf8(Gbk::FromUtf8("密码x中文")) != "密码x中文") ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(Gbk, CutsOnlyOnCharacterBoundaries) {
    const std::string mixed =
        "a\xD6\xD0"
        "b\xCE\xC4";  // a中b文
    struct CutCase {
        std::string_view text;
        std::size_t max;
        std::size_t expected;
    };
    // For max 2 in the mixed text, "a" ends at 1 and 中 would end at 3, so the cut stays at 1. A
    // max beyond the text gives its whole length.
    const CutCase cases[] = {
        {mixed, 0, 0},        {mixed, 1, 1},
        {mixed, 2, 1},  // would split 中
        {mixed, 3, 3},        {mixed, 4, 4},
        {mixed, 5, 4},  // would split 文
        {mixed, 6, 6},        {mixed, 100, 6},
        {"ab\xD6", 3, 2},      // a lone lead byte at the end is never kept
        {"\xD6\x30zz", 1, 0},  // a lead byte still takes two, whatever follows
        {"\xD6\x30zz", 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Gbk::CutLength(c.text, c.max), c.expected) << c.max;
        EXPECT_EQ(Gbk::Cut(c.text, c.max), std::string(c.text.substr(0, c.expected)));
    }
}

TEST(Gbk, WritesShortStringsAsLengthTextAndZeros) {
    ByteWriter w;
    Gbk::WriteShortUtf8(w, "密码", 6);
    // One length byte plus the field of 6: four bytes of text, then two zeros.
    EXPECT_EQ(w.Data(), (std::vector<std::uint8_t>{4, 0xC3, 0xDC, 0xC2, 0xEB, 0, 0}));

    ByteWriter cut;
    Gbk::WriteShortUtf8(cut, "a中文", 4);  // 5 bytes; 文 would be split
    // The length byte holds the size after the cut, 3, not the original 5.
    EXPECT_EQ(cut.Data(), (std::vector<std::uint8_t>{3, 'a', 0xD6, 0xD0, 0}));
}

TEST(Gbk, ShortStringOverwritesOldTextWithZeros) {
    ByteWriter w(8);
    Gbk::WriteShort(w, "abcdef", 6);
    // Writing again from the start must clear the old "cdef", or it would remain behind the
    // shorter text. The eighth byte lies outside the 1 + 6 bytes of the field.
    w.At(0);
    Gbk::WriteShort(w, "xy", 6);
    EXPECT_EQ(w.Data(), (std::vector<std::uint8_t>{2, 'x', 'y', 0, 0, 0, 0, 0}));
}

TEST(Gbk, ShortStringLengthByteNeverPassesTwoHundredFiftyFive) {
    ByteWriter w;
    Gbk::WriteShort(w, std::string(300, 'x'), 300);
    ASSERT_EQ(w.Size(), 301u);
    // One byte cannot hold 300, so the text is cut to 255 and the other 45 bytes of the field are
    // zeros.
    EXPECT_EQ(w.Data()[0], 255);
    EXPECT_EQ(w.Data()[255], 'x');
    EXPECT_EQ(w.Data()[256], 0);
}

TEST(Gbk, ReadsShortStringsWithinTheirField) {
    // Length byte 200 claims far more than the 4-byte field: only the field is read.
    const std::uint8_t overlong[] = {200, 'a', 'b', 'c', 'd', 'N', 'E', 'X', 'T'};
    ByteReader r(overlong, sizeof overlong);
    EXPECT_EQ(Gbk::ReadShort(r, 4), "abcd");
    // One length byte plus the field of 4, so the next read starts at "N".
    EXPECT_EQ(r.Pos(), 5u);

    const std::uint8_t normal[] = {2, 0xD6, 0xD0, 0, 0, 0};
    ByteReader n(normal, sizeof normal);
    EXPECT_EQ(Gbk::ReadShortUtf8(n, 5), "中");
    // The padding is consumed along with the two bytes of text.
    EXPECT_EQ(n.Remaining(), 0u);

    const std::uint8_t truncated[] = {2, 'a', 'b'};
    ByteReader t(truncated, sizeof truncated);
    // The two bytes of text are there, but the field of 10 is not, and that is enough to refuse
    // the read.
    EXPECT_THROW(Gbk::ReadShort(t, 10), ByteRangeError);
}

TEST(Gbk, ShortStringsRoundTrip) {
    ByteWriter w;
    Gbk::WriteShortUtf8(w, "昵称nick", 30);
    Gbk::WriteShortUtf8(w, "", 10);
    ByteReader r(w.Data());
    EXPECT_EQ(Gbk::ReadShortUtf8(r, 30), "昵称nick");
    // The empty string comes out right only if the first read skipped all 30 bytes of its field.
    EXPECT_EQ(Gbk::ReadShortUtf8(r, 10), "");
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(Gbk, ValidatesUtf8Strictly) {
    // The GBK bytes fail because 0xD6 opens a two-byte sequence and 0xD0 is not a continuation
    // byte.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"中文😀", true},
        {"\xD6\xD0\xCE\xC4", false},  // GBK bytes
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE4\xB8", false},          // cut off
        {"\x80", false},              // a lone continuation byte
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(Gbk::IsValidUtf8(text), valid) << text;
}

}  // namespace
}  // namespace kal
