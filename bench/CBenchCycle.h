// The pacing of a bare 1 ms cycle, as the library's exchange at SndPeriod 1: a cycle starts at
// its millisecond boundary, or at once when it is late, and the next one a millisecond after
// that cycle's start; a late cycle is not made up.
#pragma once

#include <sys/prctl.h>
#include <time.h>

#include <cstdint>

#include "BenchClock.h"

class CBenchCycle {
public:
    // Gives the calling thread 1 ns timer slack, as the library's exchange thread has.
    CBenchCycle() : m_next((BenchNowNs() / kBenchNsPerMs + 1) * kBenchNsPerMs)
    {
        prctl(PR_SET_TIMERSLACK, 1UL);
    }

    // Sleeps until the start of the next cycle.
    void Wait()
    {
        const uint64_t now = BenchNowNs();
        uint64_t start = now / kBenchNsPerMs * kBenchNsPerMs;
        if (m_next > now) {
            const timespec at = BenchTimespec(m_next);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            start = m_next;
        }
        m_next = start + kBenchNsPerMs;
    }

private:
    uint64_t m_next;
};
