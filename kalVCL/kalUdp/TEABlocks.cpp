#include "kalVCL/kalUdp/TEABlocks.h"

#include <cstddef>
#include <cstring>

namespace kal::tea {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9;
constexpr std::uint32_t kDecryptSum = 0xC6EF3720;  // kDelta * 32, mod 2^32
constexpr int kCycles = 32;
constexpr std::size_t kBlockSize = 8;

std::uint32_t LoadLE32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void StoreLE32(std::uint8_t* b, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One block at a time: the reference, and the tail that no wider step covers.
template <bool Encrypt>
void CipherOneByOne(std::uint8_t* data, std::size_t blocks, const TeaKey& key) {
    for (std::size_t b = 0; b < blocks; ++b, data += kBlockSize) {
        std::uint32_t v0 = LoadLE32(data);
        std::uint32_t v1 = LoadLE32(data + 4);
        if constexpr (Encrypt)
            TEAEncryptBlock(v0, v1, key);
        else
            TEADecryptBlock(v0, v1, key);
        StoreLE32(data, v0);
        StoreLE32(data + 4, v1);
    }
}

// The portable path. The rounds of one block form a long dependency chain, so blocks are
// ciphered kLanes at a time: interleaving several chains keeps the processor busy, on any
// processor and in any byte order.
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
void CipherScalar(std::uint8_t* data, std::size_t blocks, const TeaKey& key) {
    std::size_t b = 0;
    for (; b + kLanes <= blocks; b += kLanes) {
        std::uint32_t v0[kLanes], v1[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
            v0[l] = LoadLE32(data + (b + l) * kBlockSize);
            v1[l] = LoadLE32(data + (b + l) * kBlockSize + 4);
        }
        CipherLanes<Encrypt>(v0, v1, key);
        for (std::size_t l = 0; l < kLanes; ++l) {
            StoreLE32(data + (b + l) * kBlockSize, v0[l]);
            StoreLE32(data + (b + l) * kBlockSize + 4, v1[l]);
        }
    }
    CipherOneByOne<Encrypt>(data + b * kBlockSize, blocks - b, key);
}

#if defined(__x86_64__)
#define KAL_TEA_X86 1

// The vector paths hold the first halves of several blocks in one register and the second
// halves in another, so one instruction does a step of every block. The step code is written
// once with the compiler's vector types; each path's entry point carries its instruction set
// as a target attribute, and the always-inlined steps are compiled for it there. Memory is read
// as little-endian words, which x86 is.
using Vec4 = std::uint32_t __attribute__((vector_size(16)));
using Vec8 = std::uint32_t __attribute__((vector_size(32)));

template <class V>
constexpr std::size_t kVecBlocks = sizeof(V) / sizeof(std::uint32_t);

// Splits the blocks at p into first halves (v0) and second halves (v1).
template <class V>
[[gnu::always_inline]] inline void LoadHalves(const std::uint8_t* p, V& v0, V& v1) {
    V a, b;
    std::memcpy(&a, p, sizeof(V));
    std::memcpy(&b, p + sizeof(V), sizeof(V));
    if constexpr (kVecBlocks<V> == 4) {
        v0 = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        v1 = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        v0 = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        v1 = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    }
}

template <class V>
[[gnu::always_inline]] inline void StoreHalves(std::uint8_t* p, const V& v0, const V& v1) {
    V a, b;
    if constexpr (kVecBlocks<V> == 4) {
        a = __builtin_shufflevector(v0, v1, 0, 4, 1, 5);
        b = __builtin_shufflevector(v0, v1, 2, 6, 3, 7);
    } else {
        a = __builtin_shufflevector(v0, v1, 0, 8, 1, 9, 2, 10, 3, 11);
        b = __builtin_shufflevector(v0, v1, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    std::memcpy(p, &a, sizeof(V));
    std::memcpy(p + sizeof(V), &b, sizeof(V));
}

// N registers of blocks at once: like the portable lanes, independent chains hide latency.
template <bool Encrypt, class V, std::size_t N>
[[gnu::always_inline]] inline void CipherVectors(V (&v0)[N], V (&v1)[N], const TeaKey& k) {
    const V k0 = V{} + k[0], k1 = V{} + k[1], k2 = V{} + k[2], k3 = V{} + k[3];
    V sum = V{} + (Encrypt ? 0u : kDecryptSum);
    for (int i = 0; i < kCycles; ++i) {
        if constexpr (Encrypt) {
            sum += kDelta;
            for (std::size_t n = 0; n < N; ++n)
                v0[n] += ((v1[n] << 4) + k0) ^ (v1[n] + sum) ^ ((v1[n] >> 5) + k1);
            for (std::size_t n = 0; n < N; ++n)
                v1[n] += ((v0[n] << 4) + k2) ^ (v0[n] + sum) ^ ((v0[n] >> 5) + k3);
        } else {
            for (std::size_t n = 0; n < N; ++n)
                v1[n] -= ((v0[n] << 4) + k2) ^ (v0[n] + sum) ^ ((v0[n] >> 5) + k3);
            for (std::size_t n = 0; n < N; ++n)
                v0[n] -= ((v1[n] << 4) + k0) ^ (v1[n] + sum) ^ ((v1[n] >> 5) + k1);
            sum -= kDelta;
        }
    }
}

// Ciphers as many groups of N registers' worth of blocks as fit; returns the blocks done.
template <bool Encrypt, class V, std::size_t N>
[[gnu::always_inline]] inline std::size_t CipherGroups(std::uint8_t* data, std::size_t blocks,
                                                       const TeaKey& key) {
    constexpr std::size_t kGroup = kVecBlocks<V> * N;
    std::size_t b = 0;
    for (; b + kGroup <= blocks; b += kGroup) {
        V v0[N], v1[N];
        for (std::size_t n = 0; n < N; ++n)
            LoadHalves(data + (b + n * kVecBlocks<V>)*kBlockSize, v0[n], v1[n]);
        CipherVectors<Encrypt>(v0, v1, key);
        for (std::size_t n = 0; n < N; ++n)
            StoreHalves(data + (b + n * kVecBlocks<V>)*kBlockSize, v0[n], v1[n]);
    }
    return b;
}

template <bool Encrypt>
__attribute__((target("sse2"))) void CipherSse2(std::uint8_t* data, std::size_t blocks,
                                                const TeaKey& key) {
    std::size_t done = CipherGroups<Encrypt, Vec4, 4>(data, blocks, key);
    done += CipherGroups<Encrypt, Vec4, 1>(data + done * kBlockSize, blocks - done, key);
    CipherOneByOne<Encrypt>(data + done * kBlockSize, blocks - done, key);
}

template <bool Encrypt>
__attribute__((target("avx2"))) void CipherAvx2(std::uint8_t* data, std::size_t blocks,
                                                const TeaKey& key) {
    std::size_t done = CipherGroups<Encrypt, Vec8, 4>(data, blocks, key);
    done += CipherGroups<Encrypt, Vec8, 1>(data + done * kBlockSize, blocks - done, key);
    done += CipherGroups<Encrypt, Vec4, 1>(data + done * kBlockSize, blocks - done, key);
    CipherOneByOne<Encrypt>(data + done * kBlockSize, blocks - done, key);
}
#endif

template <bool Encrypt>
void CipherBlocks(TeaImpl impl, std::span<std::uint8_t> data, const TeaKey& key) {
    const std::size_t blocks = data.size() / kBlockSize;
    switch (impl) {
#ifdef KAL_TEA_X86
        case TeaImpl::Avx2:
            return CipherAvx2<Encrypt>(data.data(), blocks, key);
        case TeaImpl::Sse2:
            return CipherSse2<Encrypt>(data.data(), blocks, key);
#endif
        default:
            return CipherScalar<Encrypt>(data.data(), blocks, key);
    }
}

}  // namespace

bool Runs(TeaImpl impl) {
    switch (impl) {
        case TeaImpl::Scalar:
            return true;
#ifdef KAL_TEA_X86
        case TeaImpl::Sse2:
            return __builtin_cpu_supports("sse2");
        case TeaImpl::Avx2:
            return __builtin_cpu_supports("avx2");
#endif
        default:
            return false;
    }
}

void EncryptBlocks(TeaImpl impl, std::span<std::uint8_t> data, const TeaKey& key) {
    CipherBlocks<true>(impl, data, key);
}

void DecryptBlocks(TeaImpl impl, std::span<std::uint8_t> data, const TeaKey& key) {
    CipherBlocks<false>(impl, data, key);
}

}  // namespace kal::tea

namespace kal {

void TEAEncryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k) {
    std::uint32_t sum = 0;
    for (int i = 0; i < tea::kCycles; ++i) {
        sum += tea::kDelta;
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
}

void TEADecryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k) {
    std::uint32_t sum = tea::kDecryptSum;
    for (int i = 0; i < tea::kCycles; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= tea::kDelta;
    }
}

}  // namespace kal
