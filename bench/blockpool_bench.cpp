// Pool blocks against plain malloc/free of the same size. Each pool row carries "pool/malloc":
// its own time over the time of the same number of malloc/free rounds measured right after it
// in the same process, so the figure holds across machines. The malloc rows are the plain
// baseline for reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kalVCL/kalUdp/BlockMemoryMng.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBurst = 64;  // blocks held at once in the burst rows

double nanosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// One block in, one block out: the receive path's pattern.
void mallocOne(std::size_t size) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    static_cast<char*>(p)[0] = 1;
    std::free(p);
}

void poolOne(kal::TBlockMemoryMng& pool, std::size_t size) {
    void* p = pool.Alloc(size);
    benchmark::DoNotOptimize(p);
    static_cast<char*>(p)[0] = 1;
    pool.Release(p);
}

// Many blocks out at once: the pending-fragment pattern.
void mallocBurst(std::vector<void*>& blocks, std::size_t size) {
    for (void*& p : blocks) {
        p = std::malloc(size);
        benchmark::DoNotOptimize(p);
    }
    for (void* p : blocks) std::free(p);
}

void poolBurst(kal::TBlockMemoryMng& pool, std::vector<void*>& blocks, std::size_t size) {
    for (void*& p : blocks) {
        p = pool.Alloc(size);
        benchmark::DoNotOptimize(p);
    }
    for (void* p : blocks) pool.Release(p);
}

template <class Round>
void reportRatio(benchmark::State& state, double poolNanos, Round&& baselineRound) {
    const auto start = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) baselineRound();
    const double baselineNanos = nanosSince(start);
    if (baselineNanos > 0) state.counters["pool/malloc"] = poolNanos / baselineNanos;
}

void BM_PoolAllocRelease(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    kal::TBlockMemoryMng pool(size);
    poolOne(pool, size);  // the first chunk is not part of the measurement
    const auto start = Clock::now();
    for (auto _ : state) poolOne(pool, size);
    reportRatio(state, nanosSince(start), [size] { mallocOne(size); });
}

void BM_MallocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) mallocOne(size);
}

void BM_PoolBurst(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    kal::TBlockMemoryMng pool(size);
    std::vector<void*> blocks(kBurst);
    poolBurst(pool, blocks, size);
    const auto start = Clock::now();
    for (auto _ : state) poolBurst(pool, blocks, size);
    reportRatio(state, nanosSince(start), [&blocks, size] { mallocBurst(blocks, size); });
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBurst));
}

void BM_MallocBurst(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<void*> blocks(kBurst);
    for (auto _ : state) mallocBurst(blocks, size);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBurst));
}

// The record sizes the datagram layers keep in pools.
void blockSizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t size : {10, 24, 832, 2048}) b->Arg(size);
}

BENCHMARK(BM_PoolAllocRelease)->Apply(blockSizes);
BENCHMARK(BM_MallocFree)->Apply(blockSizes);
BENCHMARK(BM_PoolBurst)->Apply(blockSizes);
BENCHMARK(BM_MallocBurst)->Apply(blockSizes);

}  // namespace

BENCHMARK_MAIN();
