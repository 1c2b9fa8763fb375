// The 32-bit millisecond tick count, which wraps after about 49.7 days, and fine-grained time.
#pragma once

#include <cstdint>

constexpr uint64_t kKelNsPerMs = 1'000'000;
constexpr uint64_t kKelNsPerSecond = 1'000'000'000;

// Milliseconds of the monotonic clock, truncated to 32 bits, plus the tick offset.
uint32_t KelGetTickCount();
// Tests move the tick count (for example just below 2^32) to exercise the wrap.
void KelSetTickOffset(uint32_t offset);
// Monotonic clock in nanoseconds.
uint64_t KelMonotonicNs();
// The monotonic time in nanoseconds at which the tick count reaches `tick`, taking the nearer
// of past and future (wrapping, signed 32-bit distance from now).
uint64_t KelTickToMonotonicNs(uint32_t tick);
// Signed distance a - b of two tick values (wrapping arithmetic).
inline int32_t KelTickDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
void KelSleep(uint32_t ms);
// Lets the calling thread's timed waits end within microseconds of their deadline.
void KelUseFineTimers();
