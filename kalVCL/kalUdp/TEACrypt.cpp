#include "kalVCL/kalUdp/TEACrypt.h"

#include <cstddef>
#include <limits>

#include "platform/base/ByteIO.h"

namespace kal {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9;
constexpr std::uint32_t kDecryptSum = 0xC6EF3720;  // kDelta * 32, mod 2^32
constexpr int kCycles = 32;
constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kTrailerSize = 4;

std::uint32_t LoadLE32(std::span<const std::uint8_t, 4> b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void StoreLE32(std::span<std::uint8_t, 4> b, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ECB blocks are independent, so they are ciphered kLanes at a time: the rounds of one block
// form a long dependency chain, and interleaving several chains (which the compiler can also
// vectorise) multiplies throughput.
constexpr std::size_t kLanes = 8;

template <bool Encrypt>
void CipherLanes(std::uint32_t (&v0)[kLanes], std::uint32_t (&v1)[kLanes], const TeaKey& k) {
    std::uint32_t sum = Encrypt ? 0 : kDecryptSum;
    for (int i = 0; i < kCycles; ++i) {
        if constexpr (Encrypt) {
            sum += kDelta;
            for (std::size_t l = 0; l < kLanes; ++l)
                v0[l] += ((v1[l] << 4) + k[0]) ^ (v1[l] + sum) ^ ((v1[l] >> 5) + k[1]);
            for (std::size_t l = 0; l < kLanes; ++l)
                v1[l] += ((v0[l] << 4) + k[2]) ^ (v0[l] + sum) ^ ((v0[l] >> 5) + k[3]);
        } else {
            for (std::size_t l = 0; l < kLanes; ++l)
                v1[l] -= ((v0[l] << 4) + k[2]) ^ (v0[l] + sum) ^ ((v0[l] >> 5) + k[3]);
            for (std::size_t l = 0; l < kLanes; ++l)
                v0[l] -= ((v1[l] << 4) + k[0]) ^ (v1[l] + sum) ^ ((v1[l] >> 5) + k[1]);
            sum -= kDelta;
        }
    }
}

template <bool Encrypt>
void CipherBlocks(std::span<std::uint8_t> data, const TeaKey& key) {
    const std::size_t blocks = data.size() / kBlockSize;
    std::size_t b = 0;
    for (; b + kLanes <= blocks; b += kLanes) {
        std::uint32_t v0[kLanes], v1[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
            const auto block = data.subspan((b + l) * kBlockSize).first<kBlockSize>();
            v0[l] = LoadLE32(block.first<4>());
            v1[l] = LoadLE32(block.last<4>());
        }
        CipherLanes<Encrypt>(v0, v1, key);
        for (std::size_t l = 0; l < kLanes; ++l) {
            const auto block = data.subspan((b + l) * kBlockSize).first<kBlockSize>();
            StoreLE32(block.first<4>(), v0[l]);
            StoreLE32(block.last<4>(), v1[l]);
        }
    }
    for (; b < blocks; ++b) {
        const auto block = data.subspan(b * kBlockSize).first<kBlockSize>();
        std::uint32_t v0 = LoadLE32(block.first<4>());
        std::uint32_t v1 = LoadLE32(block.last<4>());
        if constexpr (Encrypt)
            TEAEncryptBlock(v0, v1, key);
        else
            TEADecryptBlock(v0, v1, key);
        StoreLE32(block.first<4>(), v0);
        StoreLE32(block.last<4>(), v1);
    }
}

}  // namespace

void TEAEncryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k) {
    std::uint32_t sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
}

void TEADecryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k) {
    std::uint32_t sum = kDecryptSum;
    for (int i = 0; i < kCycles; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= kDelta;
    }
}

void TEAEncryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key) {
    const std::size_t plainSize = stream.size();
    // The trailer has 32 bits; a longer buffer could not be restored from it.
    if (plainSize > std::numeric_limits<std::uint32_t>::max()) {
        throw TeaError("Data too large for the stream format");
    }
    const std::size_t blocksSize = (plainSize + kBlockSize - 1) / kBlockSize * kBlockSize;
    stream.resize(blocksSize, 0);
    CipherBlocks<true>(stream, key);

    ByteWriter trailer;
    trailer.U32(static_cast<std::uint32_t>(plainSize));
    stream.insert(stream.end(), trailer.Data().begin(), trailer.Data().end());
}

void TEADecryptStream(std::vector<std::uint8_t>& stream, const TeaKey& key) {
    if (stream.size() < kTrailerSize) throw TeaError("Invalid data size!");
    const std::size_t blocksSize = stream.size() - kTrailerSize;
    if (blocksSize % kBlockSize != 0) throw TeaError("Invalid data size!");

    const std::uint32_t plainSize = ByteReader(stream).At(blocksSize).U32();
    // A forged trailer must not make the caller read past the deciphered bytes.
    if (plainSize > blocksSize) throw TeaError("Invalid data size!");

    stream.resize(blocksSize);
    CipherBlocks<false>(stream, key);
    stream.resize(plainSize);
}

TeaKey TeaKeyFromBytes(std::span<const std::uint8_t, 16> bytes) {
    ByteReader reader(bytes);
    TeaKey key{};
    for (auto& word : key) word = reader.U32();
    return key;
}

}  // namespace kal
