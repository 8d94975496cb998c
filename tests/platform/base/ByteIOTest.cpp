#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/base/ByteIO.h"
#include "platform/base/Tick.h"

namespace kal {
namespace {

TEST(ByteIO, WritesLittleEndianAndReadsItBack) {
    ByteWriter w;
    w.U8(0x12).U16(0x3456).U32(0x789ABCDE).I32(-2).U64(0x0102030405060708ull).F64(1.5);
    const std::vector<std::uint8_t> expectedHead = {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A,
                                                    0x78, 0xFE, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(w.Size(), 1u + 2 + 4 + 4 + 8 + 8);
    EXPECT_EQ(std::vector<std::uint8_t>(w.Data().begin(), w.Data().begin() + 11), expectedHead);
    EXPECT_EQ(w.Data()[11], 0x08);  // low byte of the u64 first
    EXPECT_EQ(w.Data()[18], 0x01);

    ByteReader r(w.Data());
    EXPECT_EQ(r.U8(), 0x12);
    EXPECT_EQ(r.U16(), 0x3456);
    EXPECT_EQ(r.U32(), 0x789ABCDEu);
    EXPECT_EQ(r.I32(), -2);
    EXPECT_EQ(r.U64(), 0x0102030405060708ull);
    EXPECT_EQ(r.F64(), 1.5);
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteIO, WriterAtOffsetGrowsWithZeros) {
    ByteWriter w;
    w.At(6).U16(0xBEEF);
    w.At(0).U8(7);
    ASSERT_EQ(w.Size(), 8u);
    EXPECT_EQ(w.Data(), (std::vector<std::uint8_t>{7, 0, 0, 0, 0, 0, 0xEF, 0xBE}));
    EXPECT_EQ(w.Pos(), 1u);
}

TEST(ByteIO, ReaderRefusesEveryReadPastTheEnd) {
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    ByteReader r(data, sizeof data);
    r.Skip(2);
    EXPECT_THROW(r.U32(), ByteRangeError);
    EXPECT_EQ(r.Pos(), 2u) << "a refused read must not move the cursor";
    EXPECT_THROW(r.Bytes(4), ByteRangeError);
    EXPECT_THROW(r.Skip(4), ByteRangeError);
    EXPECT_THROW(r.At(6), ByteRangeError);
    EXPECT_NO_THROW(r.At(5));
    EXPECT_THROW(r.U8(), ByteRangeError);
    // A huge length must not wrap the bounds check.
    r.At(1);
    EXPECT_THROW(r.Bytes(SIZE_MAX), ByteRangeError);
}

TEST(Tick, DiffIsSignedAcrossTheWrap) {
    EXPECT_EQ(TickDiff(5, 0xFFFFFFFBu), 10);
    EXPECT_EQ(TickDiff(0xFFFFFFFBu, 5), -10);
    EXPECT_EQ(TickDiff(1000, 400), 600);
}

using namespace std::chrono_literals;

// The monotonic clock in whole milliseconds, cut to 32 bits.
std::uint32_t MonotonicMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Each reading lies between readings of the monotonic clock taken around it, and the clock
// moves on with it: a frozen clock, or one in seconds or microseconds, falls outside.
TEST(Tick, SystemClockMovesForwardInMilliseconds) {
    std::uint32_t previous = 0;
    for (int reading = 0; reading < 3; ++reading) {
        const std::uint32_t before = MonotonicMs();
        const std::uint32_t tick = reading % 2 ? Tick() : SystemClock::Instance().Now();
        const std::uint32_t after = MonotonicMs();
        EXPECT_GE(TickDiff(tick, before), 0) << reading;
        EXPECT_LE(TickDiff(tick, after), 0) << reading;
        if (reading > 0) EXPECT_GT(TickDiff(tick, previous), 0) << reading;
        previous = tick;
        // Let the monotonic clock move on by a few milliseconds before the next reading.
        while (TickDiff(MonotonicMs(), after) < 5) std::this_thread::sleep_for(1ms);
    }
}

}  // namespace
}  // namespace kal
