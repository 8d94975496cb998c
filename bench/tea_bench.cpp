// The TEA stream cipher's code paths against the scalar path, on a command-sized buffer (1 KiB)
// and a whole datagram's worth (64 KiB). Each row reports its bytes per second and
// "x scalar": the scalar path's time for the same number of rounds, measured right after it in
// the same process, over the row's own time, so the figure holds across machines. Both times
// are the thread's processor time, so a busy machine skews them less.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const kal::TeaKey kKey = kal::TeaKeyFromSession(0x5EED1234);

double threadNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

Bytes plainOf(std::size_t size) {
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return plain;
}

// One round: the buffer refilled (its capacity kept, so nothing is allocated) and ciphered.
void encryptRound(Bytes& stream, const Bytes& plain, kal::TeaImpl impl) {
    stream.assign(plain.begin(), plain.end());
    kal::TEAEncryptStream(stream, kKey, impl);
    benchmark::DoNotOptimize(stream.data());
}

void decryptRound(Bytes& stream, const Bytes& sealed, kal::TeaImpl impl) {
    stream.assign(sealed.begin(), sealed.end());
    kal::TEADecryptStream(stream, kKey, impl);
    benchmark::DoNotOptimize(stream.data());
}

template <class Round>
void run(benchmark::State& state, std::size_t size, const Bytes& input, Round round,
         kal::TeaImpl impl) {
    Bytes stream;
    stream.reserve(input.size() + 16);
    round(stream, input, impl);  // warm the buffer and the caches
    const double start = threadNanos();
    for (auto _ : state) round(stream, input, impl);
    const double ownNanos = threadNanos() - start;

    const double scalarStart = threadNanos();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i)
        round(stream, input, kal::TeaImpl::Scalar);
    const double scalarNanos = threadNanos() - scalarStart;
    if (ownNanos > 0) state.counters["x scalar"] = scalarNanos / ownNanos;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void encrypt(benchmark::State& state, kal::TeaImpl impl) {
    const auto size = static_cast<std::size_t>(state.range(0));
    run(state, size, plainOf(size), encryptRound, impl);
}

void decrypt(benchmark::State& state, kal::TeaImpl impl) {
    const auto size = static_cast<std::size_t>(state.range(0));
    Bytes sealed = plainOf(size);
    kal::TEAEncryptStream(sealed, kKey);
    run(state, size, sealed, decryptRound, impl);
}

const bool registered = [] {
    for (const kal::TeaImpl impl : kal::TeaAvailableImpls()) {
        const std::string name = kal::TeaImplName(impl);
        benchmark::RegisterBenchmark(("BM_TeaEncrypt/" + name).c_str(), encrypt, impl)
            ->Arg(1024)
            ->Arg(64 * 1024);
        benchmark::RegisterBenchmark(("BM_TeaDecrypt/" + name).c_str(), decrypt, impl)
            ->Arg(1024)
            ->Arg(64 * 1024);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
