#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/BlockMemoryMng.h"

namespace kal {
namespace {

std::uint8_t headerByte(const void* data, std::size_t offset) {
    return *(static_cast<const std::uint8_t*>(data) - 8 + offset);
}

std::ptrdiff_t distance(const void* from, const void* to) {
    return static_cast<const std::byte*>(to) - static_cast<const std::byte*>(from);
}

// Allocates n blocks of the given size, failing the test on a null result.
std::vector<void*> allocMany(TBlockMemoryMng& pool, std::size_t n, std::size_t size) {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < n; ++i) {
        void* p = pool.Alloc(size);
        EXPECT_NE(p, nullptr);
        blocks.push_back(p);
    }
    return blocks;
}

void releaseAll(TBlockMemoryMng& pool, const std::vector<void*>& blocks) {
    for (void* p : blocks) pool.Release(p);
}

TEST(BlockMemoryMng, BlockOfExactlyBlockSizeComesFromThePool) {
    TBlockMemoryMng pool(2048);
    EXPECT_EQ(pool.BlockSize(), 2048u);
    EXPECT_EQ(pool.PoolBlockCount(), 0u);

    void* p = pool.Alloc(2048);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool.PoolBlockCount(), 100u);
    EXPECT_FALSE(TBlockMemoryMng::IsHeapBlock(p));
    EXPECT_EQ(TBlockMemoryMng::RefCount(p), 1);
    for (std::size_t offset = 4; offset < 8; ++offset)
        EXPECT_EQ(headerByte(p, offset), 0) << offset;
    pool.Release(p);
    EXPECT_EQ(TBlockMemoryMng::RefCount(p), 0);
}

TEST(BlockMemoryMng, LargerBlockComesFromTheHeapAndIsNotPooledOnRelease) {
    TBlockMemoryMng pool(2048);
    void* pooled = pool.Alloc(1);
    ASSERT_NE(pooled, nullptr);
    pool.Release(pooled);  // now on top of the free stack

    void* heap = pool.Alloc(2049);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(TBlockMemoryMng::IsHeapBlock(heap));
    EXPECT_EQ(TBlockMemoryMng::RefCount(heap), 1);
    EXPECT_EQ(headerByte(heap, 4), 1);
    for (std::size_t offset = 5; offset < 8; ++offset) EXPECT_EQ(headerByte(heap, offset), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap) % 8, 0u);
    static_cast<std::uint8_t*>(heap)[2048] = 0x5A;  // the whole size is usable
    EXPECT_EQ(pool.PoolBlockCount(), 100u);
    pool.Release(heap);

    // Had the heap block been pushed, it would be handed out now instead of the pooled one.
    void* next = pool.Alloc(2048);
    EXPECT_EQ(next, pooled);
    EXPECT_EQ(pool.PoolBlockCount(), 100u);
    pool.Release(next);
}

TEST(BlockMemoryMng, HeapOnlyUseMakesNoChunk) {
    TBlockMemoryMng pool(16);
    void* heap = pool.Alloc(17);
    ASSERT_NE(heap, nullptr);
    pool.Release(heap);
    EXPECT_EQ(pool.PoolBlockCount(), 0u);
}

struct StrideCase {
    std::size_t blockSize;
    std::ptrdiff_t stride;
};

class BlockMemoryMngStride : public ::testing::TestWithParam<StrideCase> {};

// Fresh blocks come from the top of the chunk down, one stride apart, zeroed and 8-aligned.
TEST_P(BlockMemoryMngStride, ChunkIsHandedOutFromItsLastBlockDown) {
    const StrideCase c = GetParam();
    TBlockMemoryMng pool(c.blockSize);
    std::vector<void*> blocks = allocMany(pool, 100, c.blockSize);
    EXPECT_EQ(pool.PoolBlockCount(), 100u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 8, 0u) << i;
        EXPECT_FALSE(TBlockMemoryMng::IsHeapBlock(blocks[i]));
        const auto* bytes = static_cast<const std::uint8_t*>(blocks[i]);
        EXPECT_TRUE(std::all_of(bytes, bytes + c.blockSize, [](std::uint8_t b) { return b == 0; }))
            << i;
        if (i > 0) {
            EXPECT_EQ(distance(blocks[i], blocks[i - 1]), c.stride) << i;
        }
    }
    releaseAll(pool, blocks);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockMemoryMngStride,
                         ::testing::Values(StrideCase{0, 8}, StrideCase{1, 16},
                                           StrideCase{10, 24},  // 18 rounded to 8, not to 4
                                           StrideCase{24, 32}, StrideCase{832, 840},
                                           StrideCase{2048, 2056}));

TEST(BlockMemoryMng, HundredAndFirstOutstandingBlockMakesASecondChunk) {
    TBlockMemoryMng pool(32);
    std::vector<void*> blocks = allocMany(pool, 100, 32);
    EXPECT_EQ(pool.PoolBlockCount(), 100u);

    blocks.push_back(pool.Alloc(32));
    ASSERT_NE(blocks.back(), nullptr);
    EXPECT_EQ(pool.PoolBlockCount(), 200u);
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), 101u);

    // Every released block is reused before another chunk is made.
    releaseAll(pool, blocks);
    std::vector<void*> again = allocMany(pool, 200, 32);
    EXPECT_EQ(pool.PoolBlockCount(), 200u);
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), 200u);
    again.push_back(pool.Alloc(1));
    EXPECT_EQ(pool.PoolBlockCount(), 300u);
    releaseAll(pool, again);
}

TEST(BlockMemoryMng, ReleasedBlockIsReusedWithAFreshCount) {
    TBlockMemoryMng pool(64);
    void* a = pool.Alloc(64);
    pool.Release(a);
    void* b = pool.Alloc(10);
    EXPECT_EQ(b, a);
    EXPECT_EQ(TBlockMemoryMng::RefCount(b), 1);
    pool.Release(b);
}

TEST(BlockMemoryMng, ReleaseAtCountZeroDoesNothing) {
    TBlockMemoryMng pool(64);
    void* a = pool.Alloc(64);
    pool.Release(a);
    pool.Release(a);  // would push the block a second time
    EXPECT_EQ(TBlockMemoryMng::RefCount(a), 0);

    void* first = pool.Alloc(64);
    void* second = pool.Alloc(64);
    EXPECT_EQ(first, a);
    EXPECT_NE(second, first);
    pool.Release(first);
    pool.Release(second);
}

TEST(BlockMemoryMng, ReleaseOfNullIsIgnored) {
    TBlockMemoryMng pool(64);
    pool.Release(nullptr);
    EXPECT_EQ(pool.PoolBlockCount(), 0u);
}

TEST(BlockMemoryMng, ImpossibleSizesAreRefused) {
    TBlockMemoryMng pool(64);
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(pool.Alloc(kMax), nullptr);
    EXPECT_EQ(pool.Alloc(kMax - 7), nullptr);  // size + header would wrap
    EXPECT_THROW(TBlockMemoryMng{kMax}, std::invalid_argument);
    EXPECT_THROW(TBlockMemoryMng{kMax / 100}, std::invalid_argument);
}

// Each thread stamps the blocks it holds and checks the stamp before releasing, so a block
// handed to two threads at once, or a free stack corrupted by unguarded pushes and pops, shows
// up as a wrong stamp, a wrong count or a block missing from the pool afterwards.
TEST(BlockMemoryMng, ConcurrentAllocAndReleaseKeepBlocksExclusive) {
    constexpr std::size_t kBlockSize = 64;
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    constexpr std::size_t kHeld = 40;
    constexpr std::size_t kWords = kBlockSize / 4;
    TBlockMemoryMng pool(kBlockSize);
    std::atomic<int> faults{0};

    auto worker = [&](std::uint32_t id) {
        struct Held {
            std::uint32_t* data;
            std::uint32_t stamp;
        };
        std::vector<Held> held;
        auto releaseOne = [&](const Held& h) {
            for (std::size_t w = 0; w < kWords; ++w) {
                if (h.data[w] != h.stamp) ++faults;
            }
            if (TBlockMemoryMng::RefCount(h.data) != 1) ++faults;
            pool.Release(h.data);
        };
        for (int round = 0; round < kRounds; ++round) {
            // Every 7th request is heap-sized, so both paths run side by side.
            const std::size_t size = round % 7 == 0 ? kBlockSize * 2 : kBlockSize;
            auto* p = static_cast<std::uint32_t*>(pool.Alloc(size));
            if (p == nullptr || TBlockMemoryMng::RefCount(p) != 1) {
                ++faults;
                continue;
            }
            const std::uint32_t stamp = id << 24 | static_cast<std::uint32_t>(round);
            std::fill(p, p + kWords, stamp);
            held.push_back({p, stamp});
            if (held.size() < kHeld) continue;
            for (std::size_t i = 0; i < kHeld / 2; ++i) releaseOne(held[i]);
            held.erase(held.begin(), held.begin() + kHeld / 2);
        }
        for (const Held& h : held) releaseOne(h);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, static_cast<std::uint32_t>(t));
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);

    // At most 4 x 40 blocks were out at once, so two chunks were enough.
    const std::size_t made = pool.PoolBlockCount();
    EXPECT_GE(made, 100u);
    EXPECT_LE(made, 200u);
    // Every block made is back on the free stack exactly once.
    std::vector<void*> all = allocMany(pool, made, kBlockSize);
    EXPECT_EQ(pool.PoolBlockCount(), made);
    EXPECT_EQ(std::set<void*>(all.begin(), all.end()).size(), made);
    releaseAll(pool, all);
}

}  // namespace
}  // namespace kal
