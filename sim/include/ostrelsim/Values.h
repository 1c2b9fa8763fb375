#pragma once

#include <cstdint>

namespace ostrelsim {

// The values a simulated module reports, as pure functions so that tests can predict every one.
// Probes are numbered from 1 (T1).

// 0x40 value of a probe, elapsedMs after the module started: a triangle wave between -1000 * probe and
// +1000 * probe with a period of 2000 + 100 * probe milliseconds, starting at its minimum.
int32_t StaticValue(uint32_t probe, uint64_t elapsedMs);

// 0x40 value of a probe in the static test mode: -1001, 2002, -3003, ... (probe * 1001, odd probes negative).
int32_t StaticTestValue(uint32_t probe);

// Value number valueIndex (from 0) of a probe in a dynamic measurement, whatever the trigger mode:
// probe * 10000000 + valueIndex, negative for odd indices (taken modulo 2^32).
int32_t DynamicValue(uint32_t probe, uint32_t valueIndex);

// Position of a trigger channel in position mode, elapsedNs after trigger 1 was activated:
// channel * speed position units per millisecond, starting from 0.
double TriggerChannelPosition(uint32_t channel, double speed, uint64_t elapsedNs);

} // namespace ostrelsim
