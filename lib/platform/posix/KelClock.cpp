/*
 * Supplies monotonic time in nanoseconds and a 32-bit millisecond tick derived from it with an
 * adjustable offset, along with sleeping and timer precision.
 */
#include "KelClock.h"

#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<uint32_t> g_tickOffset{0};

}  // namespace

uint64_t KelMonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kKelNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// The cast keeps the low 32 bits, so the tick wraps to 0 about every 49.7 days.
uint32_t KelGetTickCount()
{
    return static_cast<uint32_t>(KelMonotonicNs() / kKelNsPerMs) + g_tickOffset.load();
}

void KelSetTickOffset(uint32_t offset)
{
    g_tickOffset.store(offset);
}

uint64_t KelTickToMonotonicNs(uint32_t tick)
{
    const uint64_t nowNs = KelMonotonicNs();
    const uint64_t nowMs = nowNs / kKelNsPerMs;
    const uint32_t nowTick = static_cast<uint32_t>(nowMs) + g_tickOffset.load();
    const int64_t ms = static_cast<int64_t>(nowMs) + KelTickDiff(tick, nowTick);
    return ms <= 0 ? 0 : static_cast<uint64_t>(ms) * kKelNsPerMs;
}

void KelSleep(uint32_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * kKelNsPerMs)};
    // nanosleep writes the time still left into `left`, so a signal does not lengthen the sleep.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Sets the calling thread's timer slack to 1 ns, so the kernel hardly delays its wake-ups to group
// them.
void KelUseFineTimers()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
