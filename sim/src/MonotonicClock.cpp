/*
 * Reads the system's monotonic clock and folds seconds and nanoseconds into one count.
 */
#include "MonotonicClock.h"

#include <ctime>

namespace ostrelsim {

uint64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace ostrelsim
