#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kalVCL/kalUdp/DataStructure.h"

namespace kal {

// Pool of fixed-size, reference-counted blocks for the datagram path. Every block starts with an
// 8-byte header (bytes 0-3 reference count, byte 4 heap flag, bytes 5-7 zero) and callers only
// see the data address after it. Requests up to BlockSize come from chunks of 100 blocks that
// live until the pool is destroyed; larger ones are single heap blocks freed on release.
// Thread-safe. Blocks still handed out when the pool is destroyed become invalid.
class TBlockMemoryMng {
public:
    // Throws std::invalid_argument when a chunk of such blocks could not even be sized.
    explicit TBlockMemoryMng(std::size_t blockSize);
    ~TBlockMemoryMng();
    TBlockMemoryMng(const TBlockMemoryMng&) = delete;
    TBlockMemoryMng& operator=(const TBlockMemoryMng&) = delete;
    TBlockMemoryMng(TBlockMemoryMng&&) = delete;
    TBlockMemoryMng& operator=(TBlockMemoryMng&&) = delete;

    // Data address of a block with reference count 1, aligned to 8; nullptr if out of memory.
    void* Alloc(std::size_t size);
    // Drops one reference; at 0 a pool block goes back to the pool and a heap block is freed.
    // A block whose count is already 0 is left alone. nullptr is ignored.
    void Release(void* data) noexcept;

    std::size_t BlockSize() const;
    // Pool blocks made so far; grows by 100 with every chunk.
    std::size_t PoolBlockCount() const;

    // Header inspection, for tests.
    static std::int32_t RefCount(const void* data);
    static bool IsHeapBlock(const void* data);

private:
    bool refill();
    static void* allocHeapBlock(std::size_t size);

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    TThreadStack freeBlocks_;  // block (header) addresses
    std::size_t blockSize_;
    std::size_t stride_;
    std::size_t poolBlockCount_ = 0;
};

}  // namespace kal
