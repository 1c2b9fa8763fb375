/*
 * Measures how steadily a one-millisecond cycle ran, from arrival times in nanoseconds. FromLog
 * collects a range of one port's log entries and passes them to FromTimes, which makes one pass
 * for lateness, gaps and slot use, then derives losses and rate from the first and last arrival.
 * Times must ascend, because the differences are unsigned.
 */
#include "SCycleFigures.h"

#include <algorithm>

#include "BenchClock.h"

namespace {

double At(const std::vector<double>& sorted, double share)
{
    // Of 10 values, 0.5 picks index 5 and 0.99 index 9; the cap keeps a share of 1 inside. The
    // vector must not be empty, or size() - 1 wraps.
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * share))];
}

}  // namespace

SCycleFigures SCycleFigures::FromLog(const CBenchLog& log, uint32_t port, uint64_t from,
                                     uint64_t to)
{
    std::vector<uint64_t> times;
    for (uint64_t i = from; i < to; ++i)
        times.push_back(log.At(port, i));
    return FromTimes(times);
}

SCycleFigures SCycleFigures::FromTimes(const std::vector<uint64_t>& times)
{
    SCycleFigures figures;
    if (times.size() < 2)
        return figures;
    std::vector<double> late;
    uint64_t slots = 0;
    uint64_t lastSlot = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        const uint64_t t = times[i];
        late.push_back(static_cast<double>(t % kBenchNsPerMs) / 1000.0);
        if (i > 0)
            figures.maxGapUs =
                std::max(figures.maxGapUs, static_cast<double>(t - times[i - 1]) / 1000.0);
        const uint64_t slot = t / kBenchNsPerMs;
        if (i == 0 || slot != lastSlot)
            ++slots;
        else
            ++figures.doubled;
        lastSlot = slot;
    }
    const uint64_t first = times.front();
    const uint64_t last = times.back();
    figures.skipped = last / kBenchNsPerMs - first / kBenchNsPerMs + 1 - slots;
    // Arrivals at 0.9 and 2.1 ms skip slot 1, but their 1.2 ms span rounds to one period, so
    // missed stays 0.
    const uint64_t periods = (last - first + kBenchNsPerMs / 2) / kBenchNsPerMs;
    figures.missed = periods > times.size() - 1 ? periods - (times.size() - 1) : 0;
    figures.perSecond =
        static_cast<double>(times.size() - 1) * 1e9 / static_cast<double>(last - first);
    std::sort(late.begin(), late.end());
    figures.p50Us = At(late, 0.5);
    figures.p99Us = At(late, 0.99);
    figures.maxUs = late.back();
    return figures;
}

double BenchMedian(std::vector<double> values)
{
    // Sorts its own copy; an even count yields the upper middle value.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
