#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kalVCL/kalUdp/MD5.h"

namespace kal {
namespace {

struct DigestCase {
    std::string bytes;
    const char* hex;
};

const DigestCase kDigestCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"\xC3\xDC\xC2\xEB", "d2293e30f0c964c5f6242486aa8a483c"},  // GBK bytes of a Chinese password
};

TEST(Md5, DigestsOfKnownTexts) {
    for (const auto& c : kDigestCases)
        EXPECT_EQ(MD5DigestToHex(MD5String(c.bytes)), c.hex) << c.bytes;
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest) {
    for (const auto& c : kDigestCases) {
        MD5Context ctx;
        MD5Init(ctx);
        for (std::size_t i = 0; i < c.bytes.size(); i += 3) {
            const std::string piece = c.bytes.substr(i, 3);
            MD5Update(ctx, piece.data(), piece.size());
        }
        MD5Update(ctx, nullptr, 0);
        MD5Digest digest{};
        MD5Final(ctx, digest);
        EXPECT_EQ(digest, MD5String(c.bytes)) << c.bytes;
    }
}

TEST(Md5, FinalClearsTheContext) {
    MD5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, "abc", 3);
    MD5Digest digest{};
    MD5Final(ctx, digest);
    EXPECT_FALSE(ctx.md);
    EXPECT_THROW(MD5Update(ctx, "abc", 3), std::logic_error);
    EXPECT_THROW(MD5Final(ctx, digest), std::logic_error);

    // A cleared context starts again from nothing.
    MD5Init(ctx);
    MD5Update(ctx, "abc", 3);
    MD5Final(ctx, digest);
    EXPECT_EQ(MD5DigestToHex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, HexIsLowerCaseHighNibbleFirst) {
    MD5Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 17);
    digest[1] = 0x0F;
    digest[2] = 0xF0;
    EXPECT_EQ(MD5DigestToHex(digest), "000ff033445566778899aabbccddeeff");
}

TEST(Md5, DigestsEqualComparesEveryByte) {
    const MD5Digest a = MD5String("abc");
    MD5Digest b = a;
    EXPECT_TRUE(MD5DigestsEqual(a, b));
    b[15] ^= 1;
    EXPECT_FALSE(MD5DigestsEqual(a, b));
    b = a;
    b[0] ^= 0x80;
    EXPECT_FALSE(MD5DigestsEqual(a, b));
}

}  // namespace
}  // namespace kal
