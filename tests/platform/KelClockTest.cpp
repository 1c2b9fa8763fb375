/*
 * Checks the 32-bit millisecond tick count against the 64-bit monotonic clock around the point
 * where the count wraps to zero. The fixture's tests first shift the count with PutWrapAhead, so
 * that the wrap lies a second ahead at most instead of up to 49 days, and then compare ticks with
 * monotonic readings. The shift outlives a test's own objects, so TearDown sets it back to zero.
 */
#include <gtest/gtest.h>

#include "KelClock.h"

namespace {


uint64_t MonotonicMs()
{
    return KelMonotonicNs() / kKelNsPerMs;
}

// Moves the tick count so that it reads `msBeforeWrap` milliseconds below 2^32 at the
// monotonic millisecond `atMs`.
void PutWrapAhead(uint64_t atMs, uint32_t msBeforeWrap)
{
    // The sum is taken modulo 2^32: with `atMs` 5000 and 20 ms to go the offset is 2^32 - 5020,
    // and 5000 plus that reads 2^32 - 20.
    KelSetTickOffset(0u - msBeforeWrap - static_cast<uint32_t>(atMs));
}

struct KelClockTest : ::testing::Test {
    void TearDown() override { KelSetTickOffset(0); }
};

}  // namespace

TEST_F(KelClockTest, TickCountWrapsAndItsDifferencesStayRight)
{
    PutWrapAhead(MonotonicMs(), 20);
    const uint64_t earliestBefore = MonotonicMs();
    const uint32_t before = KelGetTickCount();
    const uint64_t latestBefore = MonotonicMs();
    KelSleep(50);
    const uint64_t earliestAfter = MonotonicMs();
    const uint32_t after = KelGetTickCount();
    const uint64_t latestAfter = MonotonicMs();
    // 50 ms after a point 20 ms before the wrap, the count has wrapped whenever it was read.
    EXPECT_LT(after, 0x80000000u);
    // Each tick is read between two monotonic readings, so the distance lies between the inner
    // pair's difference and the outer pair's, however long the thread was held up.
    const int32_t diff = KelTickDiff(after, before);
    EXPECT_GE(diff, 50);
    EXPECT_GE(diff, static_cast<int32_t>(earliestAfter - latestBefore));
    EXPECT_LE(diff, static_cast<int32_t>(latestAfter - earliestBefore));
    EXPECT_EQ(uint32_t(after - before), static_cast<uint32_t>(diff));
    EXPECT_EQ(KelTickDiff(before, after), -diff);
}

TEST_F(KelClockTest, TickTimesMapToTheMonotonicClockAcrossTheWrap)
{
    const uint64_t startMs = MonotonicMs();
    PutWrapAhead(startMs, 1000);
    struct Case {
        uint32_t tick;
        int64_t msFromStart;
    };
    // Ticks repeat every 2^32 ms, so each is expected at the moment nearest to now: 2^32 - 3000 is
    // 2000 ms before the start, not almost 2^32 ms after it.
    const Case cases[] = {
        {0u - 1000u, 0},                      // the tick of the start itself
        {0u - 1u, 999},                       // the last tick before the wrap
        {0, 1000},                            // the wrap
        {5, 1005},                            // just beyond it
        {0u - 3000u, -2000},                  // in the past
        {0x7FFFFFFFu - 1000u, 0x7FFFFFFFLL},  // the farthest future
    };
    for (const Case& c : cases) {
        const auto expectedMs =
            static_cast<uint64_t>(static_cast<int64_t>(startMs) + c.msFromStart);
        EXPECT_EQ(KelTickToMonotonicNs(c.tick), expectedMs * kKelNsPerMs) << c.tick;
    }
}

TEST_F(KelClockTest, NowMapsToTheStartOfTheCurrentMillisecond)
{
    PutWrapAhead(MonotonicMs(), 1);
    const uint64_t before = KelMonotonicNs();
    const uint64_t tickNs = KelTickToMonotonicNs(KelGetTickCount());
    const uint64_t after = KelMonotonicNs();
    EXPECT_EQ(tickNs % kKelNsPerMs, 0u);
    // A tick carries no part of a millisecond, so its time may lie before `before`; the lower
    // bound is rounded down to match.
    EXPECT_GE(tickNs, before / kKelNsPerMs * kKelNsPerMs);
    EXPECT_LE(tickNs, after);
}

TEST(TickDiffTest, IsTheSignedDistanceAcrossTheWrap)
{
    struct Case {
        uint32_t a, b;
        int32_t diff;
    };
    const Case cases[] = {{5, 3, 2},
                          {3, 5, -2},
                          {2, 0xFFFFFFFEu, 4},
                          {0xFFFFFFFEu, 2, -4},
                          {0x7FFFFFFFu, 0, INT32_MAX},
                          {0x80000000u, 0, INT32_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(KelTickDiff(c.a, c.b), c.diff) << c.a << " - " << c.b;
}
