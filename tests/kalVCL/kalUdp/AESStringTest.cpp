/*
 * Pins down a hex text form of AES: sixteen digits hold the text length, low byte first, and the
 * cipher blocks of the zero-filled text follow in upper case. Fixed vectors check encrypting,
 * round trips tie decrypting to it, and inputs cut or altered from a good string check which error
 * is raised. Decrypting returns whole blocks with the fill still on, so tests that want the
 * original text pass the result through UpToFirstZero.
 */
#include <gtest/gtest.h>

#include <string>

#include "kalVCL/kalUdp/AESString.h"

namespace kal {
namespace {

using namespace std::string_literals;

// Bytes 00 01 02 ... n-1.
std::string Counting(std::size_t n, unsigned step = 1) {
    std::string s;
    // The product is cut to its low byte. With step 7 the 30th byte is 29 * 7 = 203, so that key
    // has no repeated bytes.
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * step));
    return s;
}

// Without the s suffix the string would end at its leading zero byte and be empty.
const std::string kFipsPlain = "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff"s;

TEST(AesText, EmptyTextIsTheLengthAlone) {
    EXPECT_EQ(AESEncryptHex("", "any key"), "0000000000000000");
    EXPECT_EQ(AESDecryptHex("0000000000000000", "any key"), "");
}

TEST(AesText, DigitCountAndLengthPrefixFollowTheTextLength) {
    struct Case {
        std::size_t length, digits;
        const char* prefix;
    };
    // Digits are 16 + 32 for each started block: 17 bytes take two blocks, so 16 + 64 = 80. A text
    // of exactly 16 bytes gets no extra block.
    const Case cases[] = {
        {1, 48, "0100000000000000"},
        {15, 48, "0F00000000000000"},
        {16, 48, "1000000000000000"},
        {17, 80, "1100000000000000"},
        {32, 80, "2000000000000000"},
        {33, 112, "2100000000000000"},
        {300, 16 + 32 * 19, "2C01000000000000"},
    };
    for (const auto& c : cases) {
        const std::string hex = AESEncryptHex(std::string(c.length, 'x'), "key");
        EXPECT_EQ(hex.size(), c.digits) << c.length;
        EXPECT_EQ(hex.substr(0, 16), c.prefix) << c.length;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    }
}

TEST(AesText, MatchesTheStandardBlockVectorsForEveryKeySize) {
    struct Case {
        int selector;
        std::size_t keySize;
        const char* block;
    };
    // The selector picks the key size. Matching the bare block result also shows that nothing is
    // mixed into the first block before it is encrypted.
    const Case cases[] = {
        {0, 16, "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {1, 24, "DDA97CA4864CDFE06EAF70A0EC0D7191"},
        {2, 32, "8EA2B7CA516745BFEAFC49904B496089"},
    };
    for (const auto& c : cases) {
        const std::string key = Counting(c.keySize);
        const std::string hex = "1000000000000000"s + c.block;
        EXPECT_EQ(AESEncryptHex(kFipsPlain, key, c.selector), hex) << c.selector;
        EXPECT_EQ(AESDecryptHex(hex, key, c.selector), kFipsPlain) << c.selector;
    }
}

TEST(AesText, ZeroFillsTheTextAndTheKey) {
    // "abc" under key "key", both zero-filled to 16 bytes, worked out with an independent AES.
    const std::string hex = "0300000000000000A77D1248C32AA0A820527B04D22703C2";
    EXPECT_EQ(AESEncryptHex("abc", "key"), hex);
    const std::string plain = AESDecryptHex(hex, "key");
    // The prefix says 3, yet all 16 bytes come back: decrypting does not cut the text to the
    // stored length.
    EXPECT_EQ(plain, "abc" + std::string(13, '\0'));
    EXPECT_EQ(UpToFirstZero(plain), "abc");
}

TEST(AesText, KeyTextIsCutOrPaddedToTheSelectedSize) {
    const std::string text = "password 1234567890";
    const std::string longKey = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    EXPECT_EQ(AESEncryptHex(text, longKey), AESEncryptHex(text, longKey.substr(0, 16)));
    // These keys differ only in their 16th character, P against Z, so the last byte inside the cut
    // must count.
    EXPECT_NE(AESEncryptHex(text, longKey), AESEncryptHex(text, "ABCDEFGHIJKLMNOZ"));

    EXPECT_EQ(AESEncryptHex(text, "short"), AESEncryptHex(text, "short" + std::string(11, '\0')));
    EXPECT_NE(AESEncryptHex(text, "short"), AESEncryptHex(text, "short" + std::string(11, ' ')));

    const std::string key30 = Counting(30, 7);
    EXPECT_EQ(AESEncryptHex(text, key30, 1), AESEncryptHex(text, key30.substr(0, 24), 1));
    // Selector 2 has room for all 30 key bytes and two zeros, where selector 1 stops after 24.
    EXPECT_NE(AESEncryptHex(text, key30, 1), AESEncryptHex(text, key30, 2));
}

TEST(AesText, RoundTripsTextWithBlockFill) {
    const std::string gbk = "\xC3\xDC\xC2\xEB abc";  // GBK bytes, 8 in all
    const std::string texts[] = {"a", "exactly 16 bytes", "seventeen bytes!!", gbk,
                                 std::string(100, 'q')};
    for (const auto& text : texts) {
        for (const int selector : {0, 1, 2}) {
            const std::string plain =
                AESDecryptHex(AESEncryptHex(text, "k3y", selector), "k3y", selector);
            // The 17-byte text comes back as 32 bytes. Cutting at the first zero restores these
            // texts only because none of them holds a zero byte.
            EXPECT_EQ(plain.size() % 16, 0u);
            EXPECT_EQ(UpToFirstZero(plain), text) << selector;
        }
    }
}

TEST(AesText, AcceptsLowerCaseHex) {
    EXPECT_EQ(AESDecryptHex("0300000000000000a77d1248c32aa0a820527b04d22703c2", "key").substr(0, 3),
              "abc");
}

TEST(AesText, MalformedHexPairRaisesConversionError) {
    const std::string good = AESEncryptHex("abc", "key");
    struct Case {
        std::string hex;
        const char* message;
    };
    // A bad pair is reported wherever it stands, in the length or in the cipher part, and the
    // message quotes just that pair. A blank or a sign before a digit is no hex pair either. The
    // last case would also leave a partial block, but the conversion error comes first.
    const Case cases[] = {
        {"zz" + good.substr(2), "'zz' is not a valid integer value"},
        {good.substr(0, 20) + "G1" + good.substr(22), "'G1' is not a valid integer value"},
        {good.substr(0, 46) + " 1", "' 1' is not a valid integer value"},
        {good.substr(0, 46) + "-1", "'-1' is not a valid integer value"},
        {"0000000000000000x", "'x' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            AESDecryptHex(c.hex, "key");
            ADD_FAILURE() << "no error for " << c.hex;
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_TRUE((std::is_base_of_v<std::invalid_argument, ConvertError>));
}

TEST(AesText, CipherPartOfPartialBlocksIsRejected) {
    const std::string good = AESEncryptHex("abc", "key");  // 48 digits
    // A good string has 16 length digits and 32 cipher digits. Cut to 45 digits, it keeps 29 for
    // the cipher: 14 pairs and a lone digit, which make 15 bytes, one short of a block.
    const std::string cases[] = {
        good.substr(0, 46),  // 15 cipher bytes
        good + "00",         // 17 cipher bytes
        good.substr(0, 18),  // 1 cipher byte
        good.substr(0, 17),  // a lone trailing digit is a byte of its own
        good.substr(0, 45),
    };
    for (const auto& hex : cases) {
        try {
            AESDecryptHex(hex, "key");
            ADD_FAILURE() << "no error for " << hex.size() << " digits";
        } catch (const AesError& e) {
            EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
        }
    }
}

TEST(AesText, LoneTrailingDigitIsAByteOfItsOwn) {
    const std::string good = AESEncryptHex("abc", "key");
    // The 47th digit stands for the byte 0C, not C0, and completes the 16-byte block, so this
    // odd-length input decrypts without an error.
    const std::string lone = good.substr(0, 46) + "C";
    const std::string padded = good.substr(0, 46) + "0C";
    EXPECT_EQ(AESDecryptHex(lone, "key"), AESDecryptHex(padded, "key"));
    EXPECT_EQ(AESDecryptHex(lone, "key").size(), 16u);
}

TEST(AesText, NothingAfterTheLengthIsTheEmptyText) {
    // Lengths of 0, 2, 14, 15 and 16 digits: a cut-off length raises no error, and a length of 3
    // with no cipher behind it is not held against the input.
    for (const char* hex : {"", "00", "03000000000000", "030000000000000", "0300000000000000"}) {
        EXPECT_EQ(AESDecryptHex(hex, "key"), "") << hex;
    }
}

TEST(AesText, UnknownSelectorIsRejected) {
    EXPECT_THROW(AESEncryptHex("abc", "key", 3), std::invalid_argument);
    // With a known selector this input gives the empty text, so the selector is checked even when
    // there is nothing to decrypt.
    EXPECT_THROW(AESDecryptHex("0000000000000000", "key", -1), std::invalid_argument);
}

TEST(AesText, UpToFirstZeroStopsAtTheFirstZeroByte) {
    EXPECT_EQ(UpToFirstZero("ab\0cd"s), "ab");
    EXPECT_EQ(UpToFirstZero("abc"), "abc");
    EXPECT_EQ(UpToFirstZero("\0abc"s), "");
    EXPECT_EQ(UpToFirstZero(""), "");
}

}  // namespace
}  // namespace kal
