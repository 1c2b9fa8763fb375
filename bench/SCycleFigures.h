// What the arrival times of one sender's requests at the responder say about its cycles.
#pragma once

#include <cstdint>
#include <vector>

#include "BenchLog.h"

struct SCycleFigures {
    double perSecond = 0;
    // How long after its millisecond boundary a request arrived, in microseconds.
    double p50Us = 0, p99Us = 0, maxUs = 0;
    // Millisecond slots between the first and the last arrival without a request, and requests
    // that shared a slot with another (a cycle later than a millisecond).
    uint64_t skipped = 0, doubled = 0;
    // Milliseconds of the whole stretch, rounded, that no arrival accounts for (so jitter around
    // a boundary does not count), and the longest time between two arrivals.
    uint64_t missed = 0;
    double maxGapUs = 0;

    // Arrivals [from, to) of `port`.
    static SCycleFigures FromLog(const CBenchLog& log, uint32_t port, uint64_t from, uint64_t to);
    // Arrival times (CLOCK_MONOTONIC ns) in order.
    static SCycleFigures FromTimes(const std::vector<uint64_t>& times);
};

double BenchMedian(std::vector<double> values);
