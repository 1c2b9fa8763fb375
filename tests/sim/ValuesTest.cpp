/*
 * Pins the simulator's value formulas to fixed numbers at chosen times and indexes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "ostrelsim/Values.h"

namespace simtest {
namespace {

TEST(ValuesTest, WaveformsStayWithinTheirAmplitude)
{
    for (uint32_t probe : {1u, 48u}) {
        EXPECT_EQ(ostrelsim::StaticValue(probe, 0), -1000 * static_cast<int32_t>(probe));
        // The period grows with the probe: 2100 ms for probe 1, 6800 ms for probe 48.
        const uint64_t period = 2000 + 100 * probe;
        EXPECT_EQ(ostrelsim::StaticValue(probe, period / 2), 1000 * static_cast<int32_t>(probe));
        for (uint64_t ms = 0; ms < 2 * period; ms += 7)
            EXPECT_LE(std::abs(ostrelsim::StaticValue(probe, ms)), 1000 * static_cast<int32_t>(probe));
    }
    // Both magnitudes are probe * 10,000,000 + index: 480,000,000 + 1,000,000 for the second.
    EXPECT_EQ(ostrelsim::DynamicValue(3, 5), -30000005);
    EXPECT_EQ(ostrelsim::DynamicValue(48, 1000000), 481000000);
}

} // namespace
} // namespace simtest
