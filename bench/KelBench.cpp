// kel-bench: the cyclic exchange next to the strongest bare programs doing the same job, in one
// run, against one bare responder process that both share (kel-bench-responder), which also
// timestamps every request as it arrives, so both sides are timed at the same point:
//   1. SndPeriod 0: round trips per second and CPU per round trip, next to a blocking
//      request/reply client with the library's own frames.
//   2. SndPeriod 1, the peer answering at once and after 300 us: cycles per second, lateness
//      after the millisecond boundary (p99), skipped and doubled millisecond slots, CPU per second
//      and system calls per cycle, next to a bare 1 ms cycle with the same 1 ns timer slack.
//   3. Recording of 3 and 48 probes with 800- and 8000-byte frames, next to a bare loop that
//      exchanges the library's request and the same full reply.
//   4. 16 devices at SndPeriod 1 in one process, next to 16 bare cycle threads side by side.
// The comparisons of 1 to 3 alternate bare and library for three rounds and compare medians.
// Each figure is printed as a ratio next to its goal. Beside the one-thread bare program, each
// round also runs the library's two-thread design done lean (EBareThreads::Two); its ratio to the
// one-thread program is the floor of that design on this machine, and the library's ratio to it
// is what the library's own code adds. Arguments name the parts to run (zero, one,
// recording, many); without any, all run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "BenchXPortSettings.h"
#include "CBareClient.h"
#include "CKelEvent.h"
#include "CKelProcess.h"
#include "CResponderProcess.h"
#include "CThreadUsage.h"
#include "KelDll.h"
#include "SCycleFigures.h"

namespace {

constexpr int kRounds = 3;
constexpr uint32_t kWarmUp = 500;
constexpr uint8_t kStaticChannel = 0x40;

void Goal(const char* what, double ratio, bool met, const char* goal)
{
    std::printf("    %-52s %7.2f   goal %-10s %s\n", what, ratio, goal, met ? "met" : "MISSED");
}

// A ratio with no goal of its own: where the two-thread floor lies, and the library against it.
void Floor(const char* what, double floorRatio, double libraryRatio)
{
    std::printf("    %-52s %7.2f   library / two-thread bare %5.2f\n", what, floorRatio,
                libraryRatio);
}

// Opens `count` modules of the responder as devices, with frames of `frameSize` bytes.
std::vector<KEL_HANDLE> OpenDevices(const CResponderProcess& responder, uint32_t count,
                                    uint32_t frameSize)
{
    std::vector<std::string> endpoints;
    for (uint32_t i = 0; i < count; ++i)
        endpoints.push_back(responder.Endpoint(i));
    BenchPointAtModules(endpoints, frameSize);
    uint32_t found = 0;
    KEL_EnumerateDevices(&found);
    std::vector<KEL_HANDLE> handles(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        if (found != count || KEL_OpenDevice(i, &handles[i]) != KEL_STATUS_SUCCESS) {
            std::fprintf(stderr, "kel-bench: the bare responder's modules were not found\n");
            std::exit(1);
        }
    }
    return handles;
}

void CloseDevices(const std::vector<KEL_HANDLE>& handles)
{
    for (KEL_HANDLE handle : handles) {
        KEL_Stop(handle);
        KEL_CloseDevice(handle);
    }
}

// Counts the replies of a static channel and tells when a wanted count is reached.
struct SReplyCounter {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> wanted{UINT64_MAX};
    CKelEvent reached;

    SReplyCounter() { reached.Create(); }
    static void Callback(uintptr_t self)
    {
        auto* counter = reinterpret_cast<SReplyCounter*>(self);
        if (++counter->count == counter->wanted.load())
            counter->reached.Set();
    }
    void WaitFor(uint64_t total)
    {
        wanted = total;
        if (count < total)
            reached.Wait(60000);
    }
};

void StartStatic(KEL_HANDLE handle, uint32_t period, SReplyCounter* counter)
{
    static const uint8_t selector = 0;
    KEL_SetupStaticChannel(handle, kStaticChannel, 1, &selector, 1024);
    if (counter != nullptr)
        KEL_SetNotificationCallback(handle, kStaticChannel, &SReplyCounter::Callback,
                                    reinterpret_cast<uintptr_t>(counter));
    KEL_Start(handle, period, 500, 10, 75);
}

// Waits (asleep: the waiting thread is not measured) until every port has `count` arrivals.
void WaitForArrivals(const CBenchLog& log, uint32_t ports, uint64_t count)
{
    for (uint32_t port = 0; port < ports; ++port) {
        while (log.Arrivals(port) < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double LibraryRoundTrips(uint32_t count, SThreadUsage& usage)
{
    CResponderProcess responder({});
    const std::vector<KEL_HANDLE> handles = OpenDevices(responder, 1, 800);
    SReplyCounter replies;
    StartStatic(handles[0], 0, &replies);
    replies.WaitFor(kWarmUp);
    CThreadUsage meter(CThreadUsage::OtherThreads());
    replies.WaitFor(kWarmUp + count);
    usage = meter.Take();
    CloseDevices(handles);
    return count * 1e9 / static_cast<double>(usage.wallNs);
}

struct SCycleRun {
    SCycleFigures figures;
    SThreadUsage usage;
    double SyscallsPerCycle() const
    {
        const double cycles = figures.perSecond * static_cast<double>(usage.wallNs) / 1e9;
        return usage.syscalls < 0 ? -1 : static_cast<double>(usage.syscalls) / cycles;
    }
};

SCycleRun LibraryCycles(uint32_t cycles, uint32_t delayUs)
{
    CResponderProcess responder({.delayUs = delayUs});
    const std::vector<KEL_HANDLE> handles = OpenDevices(responder, 1, 800);
    StartStatic(handles[0], 1, nullptr);
    WaitForArrivals(responder.Log(), 1, kWarmUp);
    const uint64_t from = responder.Log().Arrivals(0);
    CThreadUsage meter(CThreadUsage::OtherThreads());
    WaitForArrivals(responder.Log(), 1, from + cycles);
    SCycleRun run;
    run.usage = meter.Take();
    const uint64_t to = responder.Log().Arrivals(0);
    CloseDevices(handles);
    run.figures = SCycleFigures::FromLog(responder.Log(), 0, from, to);
    return run;
}

SCycleRun BareCycles(uint32_t cycles, uint32_t delayUs, EBareThreads threads)
{
    CResponderProcess responder({.delayUs = delayUs});
    CBareClient client(responder.Port(0), threads);
    SCycleRun run;
    client.Cycles(kWarmUp + cycles, run.usage);
    run.figures = SCycleFigures::FromLog(responder.Log(), 0, kWarmUp, responder.Log().Arrivals(0));
    return run;
}

void PrintCycles(const char* who, const SCycleRun& run)
{
    std::printf("  %-15s %7.1f cycles/s  late p50 %6.1f p99 %6.1f max %7.1f us  skipped %3llu "
                "doubled %3llu  CPU %6.1f ms/s\n",
                who, run.figures.perSecond, run.figures.p50Us, run.figures.p99Us, run.figures.maxUs,
                static_cast<unsigned long long>(run.figures.skipped),
                static_cast<unsigned long long>(run.figures.doubled), run.usage.CpuMsPerSecond());
}

void PeriodZero()
{
    constexpr uint32_t kTrips = 20000;
    std::printf("SndPeriod 0, %u round trips per round:\n", kTrips);
    std::vector<double> bareRate, twoRate, libRate, bareCpu, twoCpu, libCpu;
    const auto bareRound = [](EBareThreads threads, std::vector<double>& rate,
                              std::vector<double>& cpu) {
        SThreadUsage usage;
        CResponderProcess responder({});
        CBareClient client(responder.Port(0), threads);
        client.RoundTrips(kWarmUp, usage);
        rate.push_back(client.RoundTrips(kTrips, usage));
        cpu.push_back(usage.cpuNs / double{kTrips});
    };
    for (int round = 0; round < kRounds; ++round) {
        bareRound(EBareThreads::One, bareRate, bareCpu);
        SThreadUsage usage;
        libRate.push_back(LibraryRoundTrips(kTrips, usage));
        libCpu.push_back(usage.cpuNs / double{kTrips});
        bareRound(EBareThreads::Two, twoRate, twoCpu);
        std::printf("  bare %8.0f /s %6.2f us CPU each   library %8.0f /s %6.2f us CPU each   "
                    "two-thread bare %8.0f /s %6.2f us CPU each\n",
                    bareRate.back(), bareCpu.back() / 1e3, libRate.back(), libCpu.back() / 1e3,
                    twoRate.back(), twoCpu.back() / 1e3);
    }
    const double rate = BenchMedian(libRate) / BenchMedian(bareRate);
    const double cpu = BenchMedian(libCpu) / BenchMedian(bareCpu);
    Goal("round trips/s, library / bare", rate, rate >= 0.90, ">= 0.90");
    Goal("CPU per round trip, library / bare", cpu, cpu <= 1.3, "<= 1.30");
    Floor("round trips/s, two-thread bare / bare", BenchMedian(twoRate) / BenchMedian(bareRate),
          BenchMedian(libRate) / BenchMedian(twoRate));
    Floor("CPU per round trip, two-thread bare / bare", BenchMedian(twoCpu) / BenchMedian(bareCpu),
          BenchMedian(libCpu) / BenchMedian(twoCpu));
}

void PeriodOne(uint32_t delayUs)
{
    constexpr uint32_t kCycles = 3000;
    std::printf("SndPeriod 1, the peer answering after %u us, %u cycles per round:\n", delayUs,
                kCycles);
    std::vector<double> bareRate, libRate, bareP99, libP99, bareCpu, libCpu, twoCpu;
    for (int round = 0; round < kRounds; ++round) {
        const SCycleRun bare = BareCycles(kCycles, delayUs, EBareThreads::One);
        const SCycleRun lib = LibraryCycles(kCycles, delayUs);
        const SCycleRun two = BareCycles(kCycles, delayUs, EBareThreads::Two);
        PrintCycles("bare", bare);
        PrintCycles("library", lib);
        PrintCycles("two-thread bare", two);
        twoCpu.push_back(two.usage.CpuMsPerSecond());
        bareRate.push_back(bare.figures.perSecond);
        libRate.push_back(lib.figures.perSecond);
        bareP99.push_back(bare.figures.p99Us);
        libP99.push_back(lib.figures.p99Us);
        bareCpu.push_back(bare.usage.CpuMsPerSecond());
        libCpu.push_back(lib.usage.CpuMsPerSecond());
    }
    // System calls in a stretch of their own: counting them slows every call.
    CThreadUsage::CountSystemCalls(true);
    const double bareCalls =
        BareCycles(kCycles / 3, delayUs, EBareThreads::One).SyscallsPerCycle();
    const double calls = LibraryCycles(kCycles / 3, delayUs).SyscallsPerCycle();
    CThreadUsage::CountSystemCalls(false);
    std::printf("  system calls per cycle: bare %.1f, library %.1f\n", bareCalls, calls);
    const double missing = BenchMedian(bareRate) - BenchMedian(libRate);
    const double late = BenchMedian(libP99) / BenchMedian(bareP99);
    const double cpu = BenchMedian(libCpu) / BenchMedian(bareCpu);
    Goal("cycles/s, bare - library", missing, missing <= 1.0, "<= 1");
    Goal("lateness p99, library / bare", late, late <= 1.3, "<= 1.30");
    Goal("CPU per second, library / bare", cpu, cpu <= 1.6, "<= 1.60");
    Floor("CPU per second, two-thread bare / bare", BenchMedian(twoCpu) / BenchMedian(bareCpu),
          BenchMedian(libCpu) / BenchMedian(twoCpu));
    Goal("system calls per cycle, library", calls, calls >= 0 && calls <= 8, "<= 8");
}

double LibraryRecord(uint32_t probes, uint32_t values, uint32_t frameSize)
{
    CResponderProcess responder({.probes = probes, .frameSize = frameSize});
    const std::vector<KEL_HANDLE> handles = OpenDevices(responder, 1, frameSize);
    const KEL_HANDLE handle = handles[0];
    static const uint8_t selector = 0;
    KEL_SetupExtendedDynamicChannel(handle, kBenchRecordChannel, probes, 1, &selector);
    CKelEvent full;
    full.Create();
    KEL_SetNotificationEvent(handle, kBenchRecordChannel, full.NativeHandle());
    // Running, but silent until the last buffer arms the channel.
    KEL_Start(handle, 0, 5000, 10, 75);
    std::vector<std::vector<int32_t>> buffers(probes, std::vector<int32_t>(values));
    const uint64_t start = BenchNowNs();
    for (uint32_t p = 0; p < probes; ++p)
        KEL_AttachSubChannelBuffer(handle, kBenchRecordChannel, p, values * 4, buffers[p].data());
    full.Wait(600000);
    const uint64_t elapsed = BenchNowNs() - start;
    CloseDevices(handles);
    return static_cast<double>(values) * probes * 1e9 / static_cast<double>(elapsed);
}

void Recording()
{
    constexpr uint32_t kRecordFrames = 5000;
    std::printf("Recording of %u full frames, %d rounds each:\n", kRecordFrames, kRounds);
    for (const uint32_t frameSize : {800u, 8000u}) {
        for (const uint32_t probes : {3u, 48u}) {
            // Long enough that the start of a recording weighs nothing next to its frames.
            const uint32_t values = kRecordFrames * BenchValuesPerReply(probes, frameSize);
            std::vector<double> bare, library, two;
            const auto bareRecord = [&](EBareThreads threads) {
                CResponderProcess responder({.probes = probes, .frameSize = frameSize});
                return CBareClient(responder.Port(0), threads).Record(probes, values);
            };
            for (int round = 0; round < kRounds; ++round) {
                bare.push_back(bareRecord(EBareThreads::One));
                library.push_back(LibraryRecord(probes, values, frameSize));
                two.push_back(bareRecord(EBareThreads::Two));
            }
            std::printf("  %2u probes, %4u-byte frames: bare %11.0f values/s   library %11.0f "
                        "values/s   two-thread bare %11.0f values/s (medians)\n",
                        probes, frameSize, BenchMedian(bare), BenchMedian(library),
                        BenchMedian(two));
            const double ratio = BenchMedian(library) / BenchMedian(bare);
            const std::string what = "values/s, library / bare, " + std::to_string(probes) +
                                     " probes, " + std::to_string(frameSize) + " bytes";
            Goal(what.c_str(), ratio, ratio >= 0.90, ">= 0.90");
            Floor("values/s, two-thread bare / bare", BenchMedian(two) / BenchMedian(bare),
                  BenchMedian(library) / BenchMedian(two));
        }
    }
}

struct SManyRun {
    std::vector<SCycleFigures> figures;
    SThreadUsage usage;
};

SManyRun BareMany(uint32_t devices, uint32_t cycles)
{
    CResponderProcess responder({.ports = devices});
    std::vector<SThreadUsage> usages(devices);
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < devices; ++i)
        threads.emplace_back(
            [&, i] { CBareClient(responder.Port(i)).Cycles(kWarmUp + cycles, usages[i]); });
    for (std::thread& thread : threads)
        thread.join();
    SManyRun run;
    for (uint32_t i = 0; i < devices; ++i) {
        run.figures.push_back(
            SCycleFigures::FromLog(responder.Log(), i, kWarmUp, responder.Log().Arrivals(i)));
        run.usage.cpuNs += usages[i].cpuNs;
        run.usage.wallNs = std::max(run.usage.wallNs, usages[i].wallNs);
    }
    return run;
}

SManyRun LibraryMany(uint32_t devices, uint32_t cycles)
{
    CResponderProcess responder({.ports = devices});
    const std::vector<KEL_HANDLE> handles = OpenDevices(responder, devices, 800);
    for (KEL_HANDLE handle : handles)
        StartStatic(handle, 1, nullptr);
    WaitForArrivals(responder.Log(), devices, kWarmUp);
    std::vector<uint64_t> from;
    for (uint32_t i = 0; i < devices; ++i)
        from.push_back(responder.Log().Arrivals(i));
    CThreadUsage meter(CThreadUsage::OtherThreads());
    WaitForArrivals(responder.Log(), devices, *std::max_element(from.begin(), from.end()) + cycles);
    SManyRun run;
    run.usage = meter.Take();
    std::vector<uint64_t> to;
    for (uint32_t i = 0; i < devices; ++i)
        to.push_back(responder.Log().Arrivals(i));
    CloseDevices(handles);
    for (uint32_t i = 0; i < devices; ++i)
        run.figures.push_back(SCycleFigures::FromLog(responder.Log(), i, from[i], to[i]));
    return run;
}

void ManyDevices()
{
    constexpr uint32_t kDevices = 16;
    constexpr uint32_t kCycles = 3000;
    std::printf("%u devices at SndPeriod 1, %u cycles each:\n", kDevices, kCycles);
    const SManyRun bare = BareMany(kDevices, kCycles);
    const SManyRun lib = LibraryMany(kDevices, kCycles);
    std::vector<double> bareRates, bareP99;
    double worstRate = 1e9;
    std::vector<double> libP99;
    for (uint32_t i = 0; i < kDevices; ++i) {
        bareRates.push_back(bare.figures[i].perSecond);
        bareP99.push_back(bare.figures[i].p99Us);
        libP99.push_back(lib.figures[i].p99Us);
        worstRate = std::min(worstRate, lib.figures[i].perSecond);
    }
    std::printf("  bare    median %7.1f cycles/s  median p99 %6.1f us  CPU %6.1f ms/s\n",
                BenchMedian(bareRates), BenchMedian(bareP99), bare.usage.CpuMsPerSecond());
    std::printf("  library slowest %6.1f cycles/s  median p99 %6.1f us  CPU %6.1f ms/s\n",
                worstRate, BenchMedian(libP99), lib.usage.CpuMsPerSecond());
    const double missing = BenchMedian(bareRates) - worstRate;
    const double late = BenchMedian(libP99) / BenchMedian(bareP99);
    Goal("cycles/s, bare median - slowest library device", missing, missing <= 3, "<= 3");
    Goal("lateness p99, library / bare (medians)", late, late <= 1.5, "<= 1.50");
}

}  // namespace

// Runs the named parts (zero, one, recording, many), or all of them.
int main(int argc, char** argv)
{
    const std::vector<std::string> asked(argv + 1, argv + argc);
    const auto wanted = [&asked](const char* part) {
        return asked.empty() || std::find(asked.begin(), asked.end(), part) != asked.end();
    };
    KelLibraryLoad();
    if (wanted("zero"))
        PeriodZero();
    if (wanted("one")) {
        PeriodOne(0);
        PeriodOne(300);
    }
    if (wanted("recording"))
        Recording();
    if (wanted("many"))
        ManyDevices();
    KelLibraryUnload();
    return 0;
}
