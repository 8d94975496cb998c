// The chat-room packet cipher against the bare TEA stream it wraps, on the packet sizes the
// hall and the room send: a 26-byte header-only command, a 1997-byte room record and a
// 4096-byte block. One round is an encipher and a decipher of the packet. Each row reports
// "x bare": the cipher object's time over the bare stream's time for the same number of rounds,
// measured right after it in the same process, so the figure holds across machines (1.0 would
// mean the object's lock and work stream cost nothing). Both times are the thread's processor
// time, so a busy machine skews them less.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string_view>
#include <vector>

#include "chatroom/hall/kalEncrypt.h"
#include "kalVCL/kalUdp/TEACrypt.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kKeyText = "bench-room-key-16-and-the-unused-rest";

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

const kal::TeaKey& bareKey() {
    static const kal::TeaKey key = kal::TeaKeyFromBytes(std::span<const std::uint8_t, 16>(
        reinterpret_cast<const std::uint8_t*>(kKeyText.data()), 16));
    return key;
}

void bareRound(Bytes& buf, const Bytes& plain) {
    buf.assign(plain.begin(), plain.end());
    kal::TEAEncryptStream(buf, bareKey());
    kal::TEADecryptStream(buf, bareKey());
    benchmark::DoNotOptimize(buf.data());
}

void RoomEncryptRoundTrip(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const Bytes plain = plainOf(size);
    kal::room::TEncrypt cipher(kKeyText);
    Bytes buf;
    buf.reserve(size + 16);
    auto round = [&] {
        buf.assign(plain.begin(), plain.end());
        cipher.Encrypt(buf);
        cipher.Decrypt(buf);
        benchmark::DoNotOptimize(buf.data());
    };
    round();  // warm the buffers and the caches
    bareRound(buf, plain);

    const double start = threadNanos();
    for (auto _ : state) round();
    const double ownNanos = threadNanos() - start;

    const double bareStart = threadNanos();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) bareRound(buf, plain);
    const double bareNanos = threadNanos() - bareStart;

    if (bareNanos > 0) state.counters["x bare"] = ownNanos / bareNanos;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

BENCHMARK(RoomEncryptRoundTrip)->Arg(26)->Arg(1997)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
