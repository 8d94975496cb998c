#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "kalVCL/kalUdp/HexCipher.h"

namespace kal {
namespace {

using namespace std::string_literals;

// This test's own key, of the installation key's form.
const std::string kKey = "plonkt$%+=~?y";

struct VectorCase {
    std::string text;
    std::uint8_t start;
    const char* cipher;
};

// Worked out by hand from the cipher's rule: v = ((c + prev) mod 255) xor key byte.
const VectorCase kVectors[] = {
    {"Hello, world!!", 0x5A, "5AD254AF728AC2C61BA129EB6FE97B"},  // the 14th byte wraps to 'p'
    {"\xC3\xDC\xC2\xEB", 0x00, "00B3FCD0D2"},                    // GBK bytes
    {"A", 0xFF, "FF31"},
    {"", 0xA7, "A7"},
};

TEST(HexCipher, EnciphersKnownVectors) {
    for (const auto& c : kVectors)
        EXPECT_EQ(EncipherHexText(c.text, kKey, c.start), c.cipher) << c.text;
}

TEST(HexCipher, DeciphersKnownVectorsInEitherCase) {
    for (const auto& c : kVectors) {
        EXPECT_EQ(DecipherHexText(c.cipher, kKey), c.text) << c.cipher;
        std::string lower = c.cipher;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(DecipherHexText(lower, kKey), c.text) << lower;
    }
}

TEST(HexCipher, RoundTripsWithRandomStart) {
    const std::string texts[] = {"", "127.0.0.1", "\xC3\xDC\xC2\xEB\xB2\xE2\xCA\xD4",
                                 "a text long enough for the key to wrap twice over"};
    for (const auto& text : texts) {
        const std::string cipher = EncipherHexText(text, kKey);
        EXPECT_EQ(cipher.size(), 2 + 2 * text.size());
        EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cipher;
        EXPECT_EQ(DecipherHexText(cipher, kKey), text);
    }
}

// Bytes 0 and 255 are the lossy ones (arithmetic modulo 255); every other byte comes back.
TEST(HexCipher, BytesOneTo254RoundTripFromEveryStart) {
    std::string all;
    for (int b = 1; b <= 254; ++b) all.push_back(static_cast<char>(b));
    for (int start = 0; start <= 255; ++start) {
        const std::string cipher = EncipherHexText(all, kKey, static_cast<std::uint8_t>(start));
        ASSERT_EQ(DecipherHexText(cipher, kKey), all) << "start " << start;
    }
}

TEST(HexCipher, StartByteVariesBetweenCalls) {
    std::set<std::string> ciphers;
    for (int i = 0; i < 20; ++i) ciphers.insert(EncipherHexText("same text", kKey));
    EXPECT_GT(ciphers.size(), 1u);
    for (const auto& cipher : ciphers) EXPECT_EQ(DecipherHexText(cipher, kKey), "same text");
}

TEST(HexCipher, ZeroAndFullByteEncipherAlikeAndComeBackAsFull) {
    for (const int start : {0x00, 0x10, 0x80, 0xFE}) {
        const auto s = static_cast<std::uint8_t>(start);
        const std::string zero = EncipherHexText("\0"s, kKey, s);
        const std::string full = EncipherHexText("\xFF", kKey, s);
        EXPECT_EQ(zero, full) << "start " << start;
        EXPECT_EQ(DecipherHexText(zero, kKey), "\xFF") << "start " << start;
    }
    // After a previous value of 255 both encipher to the key byte alone and come back as 0.
    const std::string zero = EncipherHexText("\0"s, kKey, 0xFF);
    EXPECT_EQ(zero, EncipherHexText("\xFF", kKey, 0xFF));
    EXPECT_EQ(zero, "FF70");
    EXPECT_EQ(DecipherHexText(zero, kKey), "\0"s);
}

TEST(HexCipher, EmptyTextIsTheStartByteAlone) {
    const std::string cipher = EncipherHexText("", kKey);
    EXPECT_EQ(cipher.size(), 2u);
    EXPECT_EQ(DecipherHexText(cipher, kKey), "");
}

TEST(HexCipher, MalformedCipherTextRaisesConversionError) {
    struct Case {
        const char* cipher;
        const char* message;
    };
    const Case cases[] = {
        {"ZZ31", "'ZZ' is not a valid integer value"},
        {"FF3G", "'3G' is not a valid integer value"},
        {"FF31 1", "' 1' is not a valid integer value"},
        {"FF3", "'3' is not a valid integer value"},  // odd digit count
        {"F", "'F' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        try {
            DecipherHexText(c.cipher, kKey);
            ADD_FAILURE() << "no error for " << c.cipher;
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(HexCipher, KeyMustHaveThirteenBytes) {
    for (const std::string& key : {kKey.substr(0, 12), kKey + "x", std::string()}) {
        EXPECT_THROW(EncipherHexText("abc", key), std::invalid_argument) << key;
        EXPECT_THROW(EncipherHexText("abc", key, 0), std::invalid_argument) << key;
        EXPECT_THROW(DecipherHexText("0031", key), std::invalid_argument) << key;
    }
}

}  // namespace
}  // namespace kal
