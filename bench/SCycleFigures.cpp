#include "SCycleFigures.h"

#include <algorithm>

#include "BenchClock.h"

namespace {

double At(const std::vector<double>& sorted, double share)
{
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * share))];
}

}  // namespace

SCycleFigures SCycleFigures::FromLog(const CBenchLog& log, uint32_t port, uint64_t from,
                                     uint64_t to)
{
    SCycleFigures figures;
    if (to < from + 2)
        return figures;
    std::vector<double> late;
    uint64_t slots = 0;
    uint64_t lastSlot = 0;
    for (uint64_t i = from; i < to; ++i) {
        const uint64_t t = log.At(port, i);
        late.push_back(static_cast<double>(t % kBenchNsPerMs) / 1000.0);
        const uint64_t slot = t / kBenchNsPerMs;
        if (i == from || slot != lastSlot)
            ++slots;
        else
            ++figures.doubled;
        lastSlot = slot;
    }
    const uint64_t first = log.At(port, from);
    const uint64_t last = log.At(port, to - 1);
    figures.skipped = last / kBenchNsPerMs - first / kBenchNsPerMs + 1 - slots;
    figures.perSecond =
        static_cast<double>(to - from - 1) * 1e9 / static_cast<double>(last - first);
    std::sort(late.begin(), late.end());
    figures.p50Us = At(late, 0.5);
    figures.p99Us = At(late, 0.99);
    figures.maxUs = late.back();
    return figures;
}

double BenchMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
