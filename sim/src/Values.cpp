/*
 * Computes simulated measurement values from the arguments alone, without state, so equal
 * arguments give equal results.
 */
#include "ostrelsim/Values.h"

namespace ostrelsim {

int32_t StaticValue(uint32_t probe, uint64_t elapsedMs)
{
    const int64_t amplitude = 1000 * static_cast<int64_t>(probe);
    const int64_t period = 2000 + 100 * static_cast<int64_t>(probe);
    const int64_t phase = static_cast<int64_t>(elapsedMs % static_cast<uint64_t>(period));
    const int64_t half = period / 2;
    // A triangle wave: probe 1 has amplitude 1000 and period 2100, so it is -1000 at 0 ms, 0 at
    // 525 ms, 1000 at 1050 ms and back at -1000 at 2100 ms.
    const int64_t value = phase < half ? -amplitude + 2 * amplitude * phase / half
                                       : amplitude - 2 * amplitude * (phase - half) / (period - half);
    return static_cast<int32_t>(value);
}

int32_t StaticTestValue(uint32_t probe)
{
    const int32_t magnitude = static_cast<int32_t>(probe) * 1001;
    return probe % 2 != 0 ? -magnitude : magnitude;
}

int32_t DynamicValue(uint32_t probe, uint32_t valueIndex)
{
    // Probe 2 with index 3 gives 20000003, negated because the index is odd.
    const uint32_t magnitude = probe * 10'000'000u + valueIndex;
    return static_cast<int32_t>(valueIndex % 2 != 0 ? 0u - magnitude : magnitude);
}

double TriggerChannelPosition(uint32_t channel, double speed, uint64_t elapsedNs)
{
    // Channel 2 at speed 1.5 is at 12 after 4 ms.
    return static_cast<double>(channel) * speed * (static_cast<double>(elapsedNs) / 1e6);
}

} // namespace ostrelsim
