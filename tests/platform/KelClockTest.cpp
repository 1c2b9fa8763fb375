#include <gtest/gtest.h>

#include "KelClock.h"

namespace {

// Moves the tick count so that it reads `target` now.
void StartTickAt(uint32_t target)
{
    KelSetTickOffset(0);
    KelSetTickOffset(target - KelGetTickCount());
}

}  // namespace

TEST(Clock, TickWrapsAndItsArithmeticStaysRight)
{
    StartTickAt(0xFFFFFFFFu - 20);
    const uint32_t before = KelGetTickCount();
    KelSleep(50);
    const uint32_t after = KelGetTickCount();
    KelSetTickOffset(0);
    EXPECT_LT(after, before);  // wrapped
    EXPECT_GE(after - before, 50u);
    EXPECT_GE(KelTickDiff(after, before), 50);
    EXPECT_LT(KelTickDiff(before, after), 0);
}

TEST(Clock, TickDeadlinesMapToTheMonotonicClockAcrossTheWrap)
{
    StartTickAt(0xFFFFFFFFu - 2);
    const uint32_t now = KelGetTickCount();
    const uint64_t nowNs = KelMonotonicNs();
    const uint64_t inTenMs = KelTickToMonotonicNs(now + 10);  // beyond the wrap
    const uint64_t tenMsAgo = KelTickToMonotonicNs(now - 10);
    KelSetTickOffset(0);
    EXPECT_GT(inTenMs, nowNs + 8'000'000u);
    EXPECT_LE(inTenMs, nowNs + 11'000'000u);
    EXPECT_EQ(inTenMs % 1'000'000u, 0u);  // a millisecond boundary
    EXPECT_LT(tenMsAgo, nowNs);
    EXPECT_EQ(inTenMs - tenMsAgo, 20'000'000u);
}

TEST(Clock, SignedDifferences)
{
    struct Case {
        uint32_t a, b;
        int32_t diff;
    };
    const Case cases[] = {{5, 3, 2}, {3, 5, -2}, {2, 0xFFFFFFFEu, 4}, {0xFFFFFFFEu, 2, -4}};
    for (const Case& c : cases)
        EXPECT_EQ(KelTickDiff(c.a, c.b), c.diff) << c.a << " - " << c.b;
}
