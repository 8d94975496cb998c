/*
 * Checks that the TCrypt calls agree with the free functions for the same work. The TEA calls
 * change the buffer in place, resize it and return its new size, and decrypting takes that full
 * size to restore the plain bytes.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

#include "kalVCL/kalUdp/AESString.h"
#include "kalVCL/kalUdp/Crypt.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Crypt, TeaEncryptUsesOnlyTheFirstLenBytes) {
    const TeaKey key = TeaKeyFromSession(0x31415926);
    struct Case {
        std::size_t len, size;
    };
    // The coded size is the length rounded up to a multiple of 8, plus 4: 13 gives 16 + 4 = 20,
    // and 0 still gives 4.
    for (const Case c : {Case{0, 4}, Case{5, 12}, Case{8, 12}, Case{13, 20}}) {
        Bytes buf(20);
        std::iota(buf.begin(), buf.end(), 1);
        Bytes expected(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(c.len));
        TEAEncryptStream(expected, key);

        EXPECT_EQ(TCrypt::TEAEncrypt(buf, c.len, key), c.size) << c.len;
        EXPECT_EQ(buf, expected) << c.len;

        EXPECT_EQ(TCrypt::TEADecrypt(buf, buf.size(), key), c.len);
        Bytes plain(c.len);
        std::iota(plain.begin(), plain.end(), 1);
        EXPECT_EQ(buf, plain);
    }
}

TEST(Crypt, TeaDecryptErrorLeavesTheBufferAlone) {
    Bytes buf{1, 2, 3, 4, 5, 6, 7};
    const Bytes before = buf;
    // No length codes to 5 bytes, since 5 is not 4 more than a multiple of 8.
    EXPECT_THROW(TCrypt::TEADecrypt(buf, 5, TeaKeyFromSession(1)), TeaError);
    EXPECT_EQ(buf, before);
}

TEST(Crypt, LengthBeyondTheBufferIsRejected) {
    Bytes buf(8, 0);
    EXPECT_THROW(TCrypt::TEAEncrypt(buf, 9, TeaKeyFromSession(1)), std::out_of_range);
    // 12 is a possible coded size, so only the 8-byte buffer makes this call fail.
    EXPECT_THROW(TCrypt::TEADecrypt(buf, 12, TeaKeyFromSession(1)), std::out_of_range);
    EXPECT_EQ(buf.size(), 8u);
}

TEST(Crypt, Md5HexOfText) {
    EXPECT_EQ(TCrypt::MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(TCrypt::MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Crypt, AesForwardsKeyAndSelector) {
    EXPECT_EQ(TCrypt::AESEncryptHex("abc", "key"),
              "0300000000000000A77D1248C32AA0A820527B04D22703C2");
    // Were the selector dropped on the way, the default 16-byte key would give other digits than
    // the direct call.
    const std::string hex = TCrypt::AESEncryptHex("abc", "key", 2);
    EXPECT_EQ(hex, AESEncryptHex("abc", "key", 2));
    EXPECT_EQ(UpToFirstZero(TCrypt::AESDecryptHex(hex, "key", 2)), "abc");
}

}  // namespace
}  // namespace kal
