// The monotonic clock of the benchmark, which the bare responder timestamps with too.
#pragma once

#include <time.h>

#include <cstdint>

constexpr uint64_t kBenchNsPerMs = 1'000'000;

inline uint64_t BenchNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

inline timespec BenchTimespec(uint64_t ns)
{
    return timespec{static_cast<time_t>(ns / 1'000'000'000u),
                    static_cast<long>(ns % 1'000'000'000u)};
}
