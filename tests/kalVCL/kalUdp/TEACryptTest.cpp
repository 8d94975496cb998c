/*
 * Checks a block cipher and the stream format built on it, in which data is zero-filled to whole
 * 8-byte blocks, enciphered, and followed by its plain length as four unenciphered little-endian
 * bytes. Fixed vectors pin the block functions first; ReferenceEncrypt then builds whole streams
 * from the block function, so the comparison of the selectable paths rests on those vectors.
 * Streams are changed in place, which is why the tests keep a copy of the input to compare with
 * afterwards. Random inputs come from fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes count up from first and wrap after 255, so the 300-byte case runs 1 to 255, then 0, 1 and
// on.
Bytes Sequence(std::size_t n, std::uint8_t first = 1) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}

// Overwrites the last four bytes, low byte first: 17 becomes 11 00 00 00 in hex. The stream must
// hold at least four bytes, or size() - 4 wraps around.
void SetTrailer(Bytes& stream, std::uint32_t n) {
    for (int i = 0; i < 4; ++i)
        stream[stream.size() - 4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
}

struct BlockCase {
    TeaKey key;
    std::uint32_t plain0, plain1;
    std::uint32_t cipher0, cipher1;
};

// The first row is the published all-zero vector; the others were worked out from the reference
// algorithm outside this code.
const BlockCase kBlockCases[] = {
    {{0, 0, 0, 0}, 0x00000000, 0x00000000, 0x41EA3A0A, 0x94BAA940},
    {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
     0x00112233,
     0x44556677,
     0x3B7689C3,
     0xF5FBC86B},
    {{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF},
     0x01234567,
     0x89ABCDEF,
     0x02F41EAB,
     0xD8F025DC},
    {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
     0xFFFFFFFF,
     0xFFFFFFFF,
     0x319BBEFB,
     0x016ABDB2},
};

TEST(TeaBlock, EnciphersReferenceVectors) {
    for (const auto& c : kBlockCases) {
        // The block functions replace both halves in place, so they work on copies and the table
        // row stays usable for the failure message.
        std::uint32_t v0 = c.plain0, v1 = c.plain1;
        TEAEncryptBlock(v0, v1, c.key);
        EXPECT_EQ(v0, c.cipher0) << std::hex << c.plain0;
        EXPECT_EQ(v1, c.cipher1) << std::hex << c.plain1;
    }
}

TEST(TeaBlock, DeciphersReferenceVectors) {
    for (const auto& c : kBlockCases) {
        std::uint32_t v0 = c.cipher0, v1 = c.cipher1;
        TEADecryptBlock(v0, v1, c.key);
        EXPECT_EQ(v0, c.plain0) << std::hex << c.cipher0;
        EXPECT_EQ(v1, c.plain1) << std::hex << c.cipher1;
    }
}

TEST(TeaKeys, SessionKeyRepeatsTheValue) {
    // Being a static_assert, this also stops the build if the key can no longer be computed at
    // compile time.
    static_assert(TeaKeyFromSession(0x12345678) ==
                  TeaKey{0x12345678, 0x12345678, 0x12345678, 0x12345678});
    EXPECT_EQ(TeaKeyFromSession(0xCAFEBABE)[3], 0xCAFEBABEu);
}

TEST(TeaKeys, BytesAreReadAsLittleEndianWords) {
    // Each byte equals its own offset, so a wrong byte order or word order shows directly in the
    // key.
    const Bytes raw = Sequence(16, 0);
    const TeaKey key = TeaKeyFromBytes(std::span<const std::uint8_t, 16>(raw.data(), 16));
    EXPECT_EQ(key, (TeaKey{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}));
}

TEST(TeaStream, SizeIsWholeBlocksPlusLengthTrailer) {
    struct Case {
        std::size_t plain, cipher;
    };
    // The size is n rounded up to a multiple of 8, plus 4: 9 gives 16 + 4 = 20, while 8 needs no
    // fill and gives 12. Only 300 (0x012C) puts a nonzero value in the second trailer byte.
    const Case cases[] = {{0, 4},  {1, 12},  {7, 12},  {8, 12},
                          {9, 20}, {16, 20}, {17, 28}, {300, 308}};
    const TeaKey key = TeaKeyFromSession(0x01020304);
    for (const auto& c : cases) {
        Bytes stream = Sequence(c.plain);
        TEAEncryptStream(stream, key);
        ASSERT_EQ(stream.size(), c.cipher) << "plain size " << c.plain;
        const Bytes trailer(stream.end() - 4, stream.end());
        EXPECT_EQ(trailer, (Bytes{static_cast<std::uint8_t>(c.plain),
                                  static_cast<std::uint8_t>(c.plain >> 8), 0, 0}))
            << "plain size " << c.plain;
    }
}

TEST(TeaStream, EmptyDataIsTheZeroTrailerAlone) {
    Bytes stream;
    // With no blocks there is nothing to encipher, so the key leaves no mark on the result.
    TEAEncryptStream(stream, TeaKeyFromSession(0xFFFFFFFF));
    EXPECT_EQ(stream, (Bytes{0, 0, 0, 0}));
    TEADecryptStream(stream, TeaKeyFromSession(0xFFFFFFFF));
    EXPECT_TRUE(stream.empty());
}

TEST(TeaStream, MatchesVectorWithZeroFillAndLittleEndianHalves) {
    // "ABCDEFGHI" under session key 0x12345678: two blocks (the second zero-filled) and 09 00 00
    // 00.
    Bytes stream{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'};
    TEAEncryptStream(stream, TeaKeyFromSession(0x12345678));
    const Bytes expected{0x71, 0xA9, 0x7E, 0xBD, 0xED, 0x0E, 0x3A, 0x73, 0x51, 0xC0,
                         0xC5, 0x2C, 0x94, 0xD4, 0x6C, 0x39, 0x09, 0x00, 0x00, 0x00};
    EXPECT_EQ(stream, expected);
}

TEST(TeaStream, RoundTripsEveryLengthAndKey) {
    std::mt19937 rng(7);
    for (std::size_t n = 0; n <= 40; ++n) {
        const TeaKey key{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
                         static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())};
        Bytes plain(n);
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        Bytes stream = plain;
        TEAEncryptStream(stream, key);
        // A cipher that did nothing would still pass the round trip, so the first block must
        // differ from the plain data. Shorter inputs have no full plain block to compare, and
        // begin() + 8 would run past their end.
        if (n >= 8) {
            EXPECT_NE(Bytes(stream.begin(), stream.begin() + 8),
                      Bytes(plain.begin(), plain.begin() + 8));
        }
        TEADecryptStream(stream, key);
        EXPECT_EQ(stream, plain) << "length " << n;
    }
}

TEST(TeaStream, RejectsSizesThatAreNotBlocksPlusTrailer) {
    const TeaKey key = TeaKeyFromSession(1);
    // A valid size is 4 plus a multiple of 8. Sizes 0, 1 and 3 cannot hold a trailer; 13 leaves 9
    // bytes before it, which is not whole blocks.
    for (const std::size_t size : {0u, 1u, 3u, 5u, 11u, 13u, 19u, 21u}) {
        // With all bytes zero the trailer claims length 0, so the size alone is what gets the
        // stream refused.
        Bytes stream(size, 0);
        const Bytes before = stream;
        try {
            TEADecryptStream(stream, key);
            ADD_FAILURE() << "no error for size " << size;
        } catch (const TeaError& e) {
            EXPECT_STREQ(e.what(), "Invalid data size!");
        }
        EXPECT_EQ(stream, before) << "size " << size;
    }
}

TEST(TeaStream, RejectsTrailerClaimingMoreThanTheBlocks) {
    const TeaKey key = TeaKeyFromSession(0x55AA55AA);
    Bytes sealed = Sequence(9);
    TEAEncryptStream(sealed, key);  // 16 bytes of blocks

    // The blocks hold 16 bytes, so 17 is the smallest claim that must fail. The two large values
    // catch a signed comparison, or rounding up in 32 bits, where 0xFFFFFFFF + 7 wraps to 6.
    for (const std::uint32_t forged : {17u, 24u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes stream = sealed;
        SetTrailer(stream, forged);
        const Bytes before = stream;
        EXPECT_THROW(
            {
                try {
                    TEADecryptStream(stream, key);
                } catch (const TeaError& e) {
                    EXPECT_STREQ(e.what(), "Invalid data size!");
                    // Rethrown so that the enclosing EXPECT_THROW still sees the exception after
                    // its text has been checked.
                    throw;
                }
            },
            TeaError)
            << "trailer " << forged;
        EXPECT_EQ(stream, before);
    }

    Bytes trailerOnly{1, 0, 0, 0};
    EXPECT_THROW(TEADecryptStream(trailerOnly, key), TeaError);
}

TEST(TeaStream, TrailerUpToTheBlockSizeIsHonoured) {
    const TeaKey key = TeaKeyFromSession(0x55AA55AA);
    Bytes stream = Sequence(9);
    TEAEncryptStream(stream, key);
    // The trailer is not enciphered, so raising it from 9 to 16 leaves the blocks intact.
    // Decryption then returns the seven fill bytes as data, which also shows that they are zeros.
    SetTrailer(stream, 16);
    TEADecryptStream(stream, key);
    Bytes expected = Sequence(9);
    expected.resize(16, 0);
    EXPECT_EQ(stream, expected);
}

// The stream format spelled out block by block with the reference block cipher, to hold every
// code path against.
Bytes ReferenceEncrypt(Bytes data, const TeaKey& key) {
    // Taken before the resize, because the trailer must carry the unpadded length.
    const std::size_t plain = data.size();
    // Rounds up to whole blocks: 9 becomes 16, 8 stays 8 and 0 stays 0.
    data.resize((plain + 7) / 8 * 8, 0);
    for (std::size_t b = 0; b < data.size(); b += 8) {
        std::uint32_t v[2];
        // Each half is loaded low byte first. Only the top byte needs the cast: a byte is promoted
        // to int, and one of 0x80 or more shifted by 24 would reach the sign bit.
        for (int h = 0; h < 2; ++h)
            v[h] = data[b + 4 * h] | data[b + 4 * h + 1] << 8 | data[b + 4 * h + 2] << 16 |
                   static_cast<std::uint32_t>(data[b + 4 * h + 3]) << 24;
        // No block depends on another, which lets a path handle several at once and still give the
        // same bytes.
        TEAEncryptBlock(v[0], v[1], key);
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 4; ++i)
                data[b + 4 * h + i] = static_cast<std::uint8_t>(v[h] >> (8 * i));
    }
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(plain >> (8 * i)));
    return data;
}

TEST(TeaImpls, ScalarComesFirstAndNoPathTwice) {
    const auto impls = TeaAvailableImpls();
    ASSERT_FALSE(impls.empty());
    EXPECT_EQ(impls.front(), TeaImpl::Scalar);
    // Strictly ascending order rules out duplicates as well.
    for (std::size_t i = 1; i < impls.size(); ++i) EXPECT_LT(impls[i - 1], impls[i]);
}

// Sizes around every step width of the paths (8 to 32 blocks at once, then single blocks), a
// fragment's 800 bytes and a whole datagram's worth.
TEST(TeaImpls, EveryPathMatchesTheReferenceBlockByBlock) {
    // 63 and 64 bytes both fill eight blocks, and 65 leaves one over. 818 makes 103 blocks with
    // six fill bytes; 65528 makes 8191, which is 255 groups of 32 and 31 left.
    const std::size_t sizes[] = {0, 1, 7, 8, 9, 63, 64, 65, 800, 818, 65528};
    std::mt19937 rng(2024);
    for (const std::size_t size : sizes) {
        const TeaKey key{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
                         static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())};
        Bytes plain(size);
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        const Bytes expected = ReferenceEncrypt(plain, key);
        for (const TeaImpl impl : TeaAvailableImpls()) {
            SCOPED_TRACE(testing::Message() << TeaImplName(impl) << ", " << size << " bytes");
            Bytes stream = plain;
            TEAEncryptStream(stream, key, impl);
            EXPECT_EQ(stream, expected);
            TEADecryptStream(stream, key, impl);
            EXPECT_EQ(stream, plain);
        }
    }
}

TEST(TeaImpls, EveryPathKeepsTheFormatChecks) {
    for (const TeaImpl impl : TeaAvailableImpls()) {
        Bytes odd(13, 0);
        EXPECT_THROW(TEADecryptStream(odd, TeaKeyFromSession(1), impl), TeaError)
            << TeaImplName(impl);
        // One block holds 8 bytes but the trailer claims 9, the smallest excess.
        Bytes forged{0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
        EXPECT_THROW(TEADecryptStream(forged, TeaKeyFromSession(1), impl), TeaError)
            << TeaImplName(impl);
    }
}

// A path this processor lacks, and a value that names no path at all (on a processor that runs
// every path, the one case that is left), are refused before the stream is touched.
TEST(TeaImpls, PathTheProcessorLacksIsRefused) {
    const auto impls = TeaAvailableImpls();
    std::vector<TeaImpl> refused = {static_cast<TeaImpl>(3)};
    // Scalar is not tried here, since the list of available paths must begin with it.
    for (const TeaImpl impl : {TeaImpl::Sse2, TeaImpl::Avx2})
        if (std::find(impls.begin(), impls.end(), impl) == impls.end()) refused.push_back(impl);
    for (const TeaImpl impl : refused) {
        // Eight bytes leave four ahead of the trailer, so the size is invalid for decryption too;
        // the exception expected is still the one for the path.
        Bytes stream(8, 1);
        const Bytes before = stream;
        EXPECT_THROW(TEAEncryptStream(stream, TeaKeyFromSession(1), impl), std::invalid_argument)
            << TeaImplName(impl);
        EXPECT_THROW(TEADecryptStream(stream, TeaKeyFromSession(1), impl), std::invalid_argument)
            << TeaImplName(impl);
        EXPECT_EQ(stream, before) << TeaImplName(impl);
    }
}

}  // namespace
}  // namespace kal
