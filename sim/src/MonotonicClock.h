#pragma once

#include <cstdint>

namespace ostrelsim {

// CLOCK_MONOTONIC in nanoseconds: the devices' time base unless a test passes its own clock.
uint64_t MonotonicNs();

} // namespace ostrelsim
