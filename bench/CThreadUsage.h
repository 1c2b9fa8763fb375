// CPU time and system calls of chosen threads of this process over a measured stretch: CPU time
// from the scheduler's per-thread statistics, system calls from the kernel's raw_syscalls
// tracepoint (which needs the tracing file system and the right to count; without them the count
// is reported as unknown).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

struct SThreadUsage {
    uint64_t cpuNs = 0;
    int64_t syscalls = -1;  // -1: not countable here
    uint64_t wallNs = 0;    // the stretch's length
    // CPU milliseconds per second of the stretch.
    double CpuMsPerSecond() const
    {
        return wallNs == 0 ? 0 : static_cast<double>(cpuNs) * 1e3 / static_cast<double>(wallNs);
    }
};

class CThreadUsage {
public:
    // Counting system calls costs the counted threads time in every call, and more the more
    // calls they make: CPU times are therefore measured with counting off, and system calls in a
    // stretch of their own. Off by default.
    static void CountSystemCalls(bool count);

    // Every thread of this process except the calling one, which only waits meanwhile.
    static std::vector<pid_t> OtherThreads();
    static pid_t ThisThread();

    explicit CThreadUsage(std::vector<pid_t> threads);
    ~CThreadUsage();
    CThreadUsage(const CThreadUsage&) = delete;
    CThreadUsage& operator=(const CThreadUsage&) = delete;

    // Marks the start of the stretch; Take reports what was used since.
    void Begin();
    SThreadUsage Take() const;

private:
    SThreadUsage Read() const;

    std::vector<pid_t> m_threads;
    std::vector<int> m_counters;  // one syscall counter per thread, or -1
    SThreadUsage m_begin;
    uint64_t m_beginNs = 0;
};
