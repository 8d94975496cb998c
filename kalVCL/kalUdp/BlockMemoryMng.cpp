#include "kalVCL/kalUdp/BlockMemoryMng.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace kal {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kHeapFlagOffset = 4;
constexpr std::size_t kBlocksPerChunk = 100;
// Blocks hold records with pointer-sized fields as well as 32-bit ones; a stride that is a
// multiple of 8 keeps every data address 8-aligned, at a cost of at most 4 bytes a block.
constexpr std::size_t kStrideAlign = 8;
constexpr std::size_t kMaxBlockSize =
    std::numeric_limits<std::size_t>::max() / kBlocksPerChunk - kHeaderSize - kStrideAlign;

std::byte* headerOf(void* data) { return static_cast<std::byte*>(data) - kHeaderSize; }

const std::byte* headerOf(const void* data) {
    return static_cast<const std::byte*>(data) - kHeaderSize;
}

std::int32_t readRefCount(const std::byte* header) {
    std::int32_t count;
    std::memcpy(&count, header, sizeof count);
    return count;
}

void writeRefCount(std::byte* header, std::int32_t count) {
    std::memcpy(header, &count, sizeof count);
}

bool isHeap(const std::byte* header) { return header[kHeapFlagOffset] == std::byte{1}; }

std::size_t strideFor(std::size_t blockSize) {
    if (blockSize > kMaxBlockSize) throw std::invalid_argument("block size too large");
    return (blockSize + kHeaderSize + kStrideAlign - 1) / kStrideAlign * kStrideAlign;
}

}  // namespace

TBlockMemoryMng::TBlockMemoryMng(std::size_t blockSize)
    : blockSize_(blockSize), stride_(strideFor(blockSize)) {}

TBlockMemoryMng::~TBlockMemoryMng() = default;

void* TBlockMemoryMng::Alloc(std::size_t size) {
    if (size > blockSize_) return allocHeapBlock(size);
    std::lock_guard guard(lock_);
    if (freeBlocks_.Count() == 0 && !refill()) return nullptr;
    void* block = nullptr;
    freeBlocks_.Pop(block);
    auto* header = static_cast<std::byte*>(block);
    writeRefCount(header, 1);
    return header + kHeaderSize;
}

void TBlockMemoryMng::Release(void* data) noexcept {
    if (data == nullptr) return;
    std::byte* header = headerOf(data);
    std::lock_guard guard(lock_);
    std::int32_t count = readRefCount(header);
    if (count <= 0) return;
    writeRefCount(header, --count);
    if (count > 0) return;
    if (isHeap(header)) {
        delete[] header;
        return;
    }
    // Cannot allocate: refill() reserved room for every block the pool has made.
    freeBlocks_.Push(header);
}

std::size_t TBlockMemoryMng::BlockSize() const { return blockSize_; }

std::size_t TBlockMemoryMng::PoolBlockCount() const {
    std::lock_guard guard(lock_);
    return poolBlockCount_;
}

std::int32_t TBlockMemoryMng::RefCount(const void* data) { return readRefCount(headerOf(data)); }

bool TBlockMemoryMng::IsHeapBlock(const void* data) { return isHeap(headerOf(data)); }

// Called with lock_ held. Blocks are pushed in ascending order, so the chunk's last block is the
// first handed out.
bool TBlockMemoryMng::refill() {
    std::unique_ptr<std::byte[]> chunk(new (std::nothrow) std::byte[stride_ * kBlocksPerChunk]());
    if (!chunk) return false;
    try {
        // Room for every block the pool will own, so that Release never has to grow the stack.
        freeBlocks_.Reserve(poolBlockCount_ + kBlocksPerChunk);
        chunks_.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::byte* base = chunks_.back().get();
    for (std::size_t i = 0; i < kBlocksPerChunk; ++i) freeBlocks_.Push(base + i * stride_);
    poolBlockCount_ += kBlocksPerChunk;
    return true;
}

void* TBlockMemoryMng::allocHeapBlock(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - kHeaderSize) return nullptr;
    auto* header = new (std::nothrow) std::byte[size + kHeaderSize];
    if (header == nullptr) return nullptr;
    std::memset(header, 0, kHeaderSize);
    writeRefCount(header, 1);
    header[kHeapFlagOffset] = std::byte{1};
    return header + kHeaderSize;
}

}  // namespace kal
