/*
 * Measures wall time, CPU time and system calls of a fixed set of threads between two readings.
 * The constructor opens one kernel counter per thread and calls Begin for the first reading; Take
 * subtracts it from a fresh one and leaves it in place, so later calls measure from the same
 * start. System calls are reported as -1 when they cannot be counted for every thread.
 */
#include "CThreadUsage.h"

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"

namespace {

// Consulted when a counter is opened, so a change affects only meters constructed afterwards.
bool g_countSystemCalls = false;

// The id of the tracepoint that every system call entry hits, or -1.
long SyscallTracepoint()
{
    // The trace file system may be mounted on its own or be reachable through debugfs; the first
    // readable id wins.
    for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
        if (FILE* file = std::fopen(path, "r")) {
            long id = -1;
            const bool read = std::fscanf(file, "%ld", &id) == 1;
            std::fclose(file);
            if (read)
                return id;
        }
    }
    return -1;
}

int OpenSyscallCounter(long tracepoint, pid_t thread)
{
    if (tracepoint < 0 || !g_countSystemCalls)
        return -1;
    perf_event_attr attr{};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = static_cast<uint64_t>(tracepoint);
    // Follows this thread on whichever CPU it runs. The event is not created disabled, so it
    // counts at once, and a failure returns -1 like the early exit.
    return static_cast<int>(
        syscall(SYS_perf_event_open, &attr, thread, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

// The first number in schedstat is the time spent on a CPU. A thread that has ended has no such
// file and yields 0.
uint64_t CpuNs(pid_t thread)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/schedstat";
    unsigned long long ns = 0;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(file, "%llu", &ns) != 1)
            ns = 0;
        std::fclose(file);
    }
    return ns;
}

}  // namespace

void CThreadUsage::CountSystemCalls(bool count)
{
    g_countSystemCalls = count;
}

std::vector<pid_t> CThreadUsage::OtherThreads()
{
    std::vector<pid_t> threads;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            // The entries "." and ".." convert to 0 and are dropped by the test below.
            const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
            if (thread > 0 && thread != ThisThread())
                threads.push_back(thread);
        }
        closedir(tasks);
    }
    return threads;
}

pid_t CThreadUsage::ThisThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

CThreadUsage::CThreadUsage(std::vector<pid_t> threads) : m_threads(std::move(threads))
{
    const long tracepoint = SyscallTracepoint();
    // Entry i of m_counters belongs to entry i of m_threads, so a failed open is stored as -1 too.
    for (const pid_t thread : m_threads)
        m_counters.push_back(OpenSyscallCounter(tracepoint, thread));
    Begin();
}

CThreadUsage::~CThreadUsage()
{
    for (const int counter : m_counters) {
        if (counter >= 0)
            close(counter);
    }
}

SThreadUsage CThreadUsage::Read() const
{
    SThreadUsage usage;
    usage.syscalls = 0;
    for (size_t i = 0; i < m_threads.size(); ++i) {
        usage.cpuNs += CpuNs(m_threads[i]);
        uint64_t count = 0;
        // Once set, -1 sticks: counts of 5, none and 7 give -1, not 12, as a partial sum would
        // pass for a full one.
        if (m_counters[i] < 0 || read(m_counters[i], &count, sizeof count) != sizeof count)
            usage.syscalls = -1;
        else if (usage.syscalls >= 0)
            usage.syscalls += static_cast<int64_t>(count);
    }
    return usage;
}

void CThreadUsage::Begin()
{
    m_begin = Read();
    // The clock is read last, so the first reading's own file access stays out of the wall time.
    m_beginNs = BenchNowNs();
}

SThreadUsage CThreadUsage::Take() const
{
    const SThreadUsage now = Read();
    SThreadUsage used;
    used.wallNs = BenchNowNs() - m_beginNs;
    used.cpuNs = now.cpuNs - m_begin.cpuNs;
    used.syscalls = now.syscalls < 0 || m_begin.syscalls < 0 ? -1 : now.syscalls - m_begin.syscalls;
    return used;
}
