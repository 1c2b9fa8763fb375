// Benchmarks of the cyclic exchange against the simulated measuring system on loopback, each next
// to its baseline measured in the same run:
//   1. SndPeriod 1: cycles per second against the simulator, and how late each cycle's request
//      leaves after the millisecond boundary the cycle starts on (timed by a device that waits
//      awake), next to a bare clock_nanosleep(TIMER_ABSTIME) loop.
//   2. SndPeriod 0: round trips per second, next to a plain UDP request/reply loop of two threads.
//   3. Recording: values per second for 3 and 48 probes with 800- and 8000-byte frames, next to the
//      link's limit (value payload per frame x cycles per second).
// Each comparison runs three rounds, baseline and library in turn; the medians are compared.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CKelEvent.h"
#include "CTimestampingResponder.h"
#include "LoopbackSocket.h"
#include "CKelProcess.h"
#include "KelDll.h"
#include "ostrelsim/Module.h"

namespace {

uint64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

struct Lateness {
    double p50 = 0, p99 = 0, max = 0;
};

Lateness Percentiles(std::vector<double> us)
{
    Lateness l;
    if (us.empty())
        return l;
    std::sort(us.begin(), us.end());
    l.p50 = us[us.size() / 2];
    l.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    l.max = us.back();
    return l;
}

void PrintRow(const char* what, double perSecond, const Lateness& l)
{
    std::printf("  %-44s %9.1f /s   p50 %7.1f us   p99 %7.1f us   max %8.1f us\n", what, perSecond,
                l.p50, l.p99, l.max);
}

// The baseline: a thread that waits for 1 ms deadlines with an absolute sleep.
void BaselinePeriod(uint32_t cycles, double& perSecond, Lateness& lateness)
{
    std::vector<double> late;
    late.reserve(cycles);
    uint64_t deadline = (NowNs() / 1'000'000 + 1) * 1'000'000;
    const uint64_t start = deadline;
    for (uint32_t i = 0; i < cycles; ++i) {
        timespec ts{static_cast<time_t>(deadline / 1'000'000'000u),
                    static_cast<long>(deadline % 1'000'000'000u)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        late.push_back(static_cast<double>(NowNs() - deadline) / 1000.0);
        deadline += 1'000'000;
    }
    perSecond = cycles * 1e9 / static_cast<double>(NowNs() - start);
    lateness = Percentiles(std::move(late));
}

// Times of the replies a static channel receives, taken in its notification callback.
struct ReplyClock {
    std::mutex mutex;
    std::vector<uint64_t> times;
    std::atomic<uint64_t> count{0};
    static void Callback(uintptr_t self)
    {
        auto* clock = reinterpret_cast<ReplyClock*>(self);
        const uint64_t now = NowNs();
        std::lock_guard<std::mutex> guard(clock->mutex);
        if (clock->times.size() < clock->times.capacity())
            clock->times.push_back(now);
        ++clock->count;
    }
};

void Configure(const std::string& endpoint, uint32_t bufferSize)
{
    KEL_DeleteSection("XPort");
    KEL_SetStringValue("System", "XPort", "ON");
    KEL_SetStringValue("XPort", "Address1", endpoint.c_str());
    KEL_SetDwordValue("XPort", "EnumTimeout", 50);
    KEL_SetDwordValue("XPort", "EnumRetry", 1);
    KEL_SetDwordValue("XPort", "SendBufSize", bufferSize);
    KEL_SetDwordValue("XPort", "RcvBufSize", bufferSize);
}

KEL_HANDLE OpenDevice(const std::string& endpoint, uint32_t bufferSize)
{
    Configure(endpoint, bufferSize);
    uint32_t count = 0;
    KEL_HANDLE handle = nullptr;
    if (KEL_EnumerateDevices(&count) != KEL_STATUS_SUCCESS ||
        KEL_OpenDevice(0, &handle) != KEL_STATUS_SUCCESS) {
        std::fprintf(stderr, "kel-bench: the simulated module was not found\n");
        std::exit(1);
    }
    return handle;
}

void ClosePeriodic(KEL_HANDLE handle)
{
    KEL_Stop(handle);
    KEL_CloseDevice(handle);
}

// Starts the exchange of an opened device with one static channel whose replies are counted.
void StartStatic(KEL_HANDLE handle, uint32_t period, ReplyClock& clock)
{
    static const uint8_t dummy = 0;
    KEL_SetupStaticChannel(handle, 0x40, 1, &dummy, 1024);
    KEL_SetNotificationCallback(handle, 0x40, &ReplyClock::Callback, reinterpret_cast<uintptr_t>(&clock));
    KEL_Start(handle, period, 500, 10, 75);
}

// Replies per second of the library against the simulator at the given period.
double LibraryRate(uint32_t period, uint32_t cycles)
{
    ostrelsim::Module module{ostrelsim::ModuleSettings{}};
    module.Start();
    KEL_HANDLE handle = OpenDevice(module.Endpoint(), 800);
    ReplyClock clock;
    clock.times.reserve(cycles);
    StartStatic(handle, period, clock);
    while (clock.count < cycles)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ClosePeriodic(handle);
    module.Stop();
    return (clock.times.size() - 1) * 1e9 / static_cast<double>(clock.times.back() - clock.times.front());
}

// How late the library's requests leave after their cycles' millisecond boundaries (SndPeriod 1).
void LibraryLateness(uint32_t cycles, double& perSecond, Lateness& lateness)
{
    CTimestampingResponder responder(cycles);
    KEL_HANDLE handle = OpenDevice("127.0.0.1:" + std::to_string(responder.Port()), 800);
    ReplyClock clock;
    StartStatic(handle, 1, clock);
    const std::vector<uint64_t>& arrivals = responder.WaitForArrivals();
    ClosePeriodic(handle);
    std::vector<double> late;
    for (uint64_t t : arrivals)
        late.push_back(static_cast<double>(t % 1'000'000) / 1000.0);
    perSecond = (arrivals.size() - 1) * 1e9 / static_cast<double>(arrivals.back() - arrivals.front());
    lateness = Percentiles(std::move(late));
}

// A plain UDP request/reply loop between two threads, 14-byte frames.
double PlainUdpRoundTrips(uint32_t roundTrips)
{
    sockaddr_in address{};
    sockaddr_in clientAddress{};
    const int server = OpenLoopbackSocket(0, address);
    const int client = OpenLoopbackSocket(0, clientAddress);
    std::thread echo([&] {
        uint8_t buffer[64];
        sockaddr_in from{};
        for (uint32_t i = 0; i < roundTrips; ++i) {
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(server, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            sendto(server, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    });
    uint8_t frame[14] = {0x5A, 1, 0, 14};
    const uint64_t start = NowNs();
    for (uint32_t i = 0; i < roundTrips; ++i) {
        sendto(client, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        recv(client, frame, sizeof frame, 0);
    }
    const double perSecond = roundTrips * 1e9 / static_cast<double>(NowNs() - start);
    echo.join();
    close(server);
    close(client);
    return perSecond;
}

// Records `values` values of `probes` probes as fast as the link allows.
void Recording(uint32_t probes, uint32_t values, uint32_t frameSize)
{
    ostrelsim::ModuleSettings settings;
    settings.device.sampleTiming = ostrelsim::SampleTiming::Immediate;
    settings.device.maxReplySize = frameSize;
    ostrelsim::Module module(settings);
    module.Start();
    KEL_HANDLE handle = OpenDevice(module.Endpoint(), frameSize);
    KEL_Start(handle, 0, 5000, 10, 75);
    auto command = [&](uint32_t opcode, const std::string& text) {
        char reply[64];
        uint32_t received = 0;
        KEL_WriteCommand(handle, opcode, static_cast<uint32_t>(text.size()), text.data(),
                         sizeof reply, reply, &received, 2000);
    };
    std::string list = "#1";
    for (uint32_t p = 1; p <= probes; ++p)
        list += ";T" + std::to_string(p);
    command(0x22, list + "#");
    command(0x32, "#1#");
    command(0x30, "#1;T;*;1;0.1;*;*#");
    command(0x50, "#1;1;1;" + std::to_string(values) + "#");
    const uint8_t dummy = 0;
    KEL_SetupExtendedDynamicChannel(handle, 0x60, probes, 1, &dummy);
    std::vector<std::vector<int32_t>> buffers(probes, std::vector<int32_t>(values));
    for (uint32_t p = 0; p < probes; ++p)
        KEL_AttachSubChannelBuffer(handle, 0x60, p, values * 4, buffers[p].data());
    CKelEvent full;
    full.Create();
    KEL_SetNotificationEvent(handle, 0x60, full.NativeHandle());
    const uint64_t requestsBefore = module.GetCounters().requestsReceived;
    const uint64_t start = NowNs();
    command(0x31, "#1#");
    full.Wait(600000);
    const double seconds = static_cast<double>(NowNs() - start) / 1e9;
    const double cycles = static_cast<double>(module.GetCounters().requestsReceived - requestsBefore);
    ClosePeriodic(handle);
    module.Stop();
    const double perSecond = static_cast<double>(values) * probes / seconds;
    // One extended dynamic record per frame: frame header, record header, record header fields.
    const uint32_t perFrame = (frameSize - 8 - 6 - 8) / 4 / probes * probes;
    const double limit = perFrame * cycles / seconds;
    std::printf("  %2u probes, %4u-byte frames: %11.0f values/s   link limit %11.0f values/s "
                "(%u values x %.0f cycles/s)   ratio %.2f\n",
                probes, frameSize, perSecond, limit, perFrame, cycles / seconds, perSecond / limit);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kRounds = 3;

void PeriodOne()
{
    std::printf("SndPeriod 1, 5000 cycles per round:\n");
    std::vector<double> baseP99;
    std::vector<double> libP99;
    std::vector<double> libRate;
    for (int round = 1; round <= kRounds; ++round) {
        double perSecond = 0;
        Lateness late;
        BaselinePeriod(5000, perSecond, late);
        PrintRow("baseline clock_nanosleep, late", perSecond, late);
        baseP99.push_back(late.p99);
        LibraryLateness(5000, perSecond, late);
        PrintRow("library, request after its ms boundary", perSecond, late);
        libP99.push_back(late.p99);
        libRate.push_back(LibraryRate(1, 5000));
        std::printf("  %-44s %9.1f /s\n", "library against the simulator, replies", libRate.back());
    }
    std::printf("  median p99 lateness: baseline %.1f us, library %.1f us; median rate against the "
                "simulator %.1f cycles/s\n",
                Median(baseP99), Median(libP99), Median(libRate));
}

void PeriodZero()
{
    std::printf("SndPeriod 0, 20000 round trips per round:\n");
    std::vector<double> plain;
    std::vector<double> library;
    for (int round = 1; round <= kRounds; ++round) {
        plain.push_back(PlainUdpRoundTrips(20000));
        library.push_back(LibraryRate(0, 20000));
        std::printf("  plain UDP request/reply %9.0f /s   library against the simulator %9.0f /s\n",
                    plain.back(), library.back());
    }
    std::printf("  medians: plain %.0f /s, library %.0f /s, ratio %.2f\n", Median(plain),
                Median(library), Median(library) / Median(plain));
}

}  // namespace

int main()
{
    KelLibraryLoad();
    PeriodOne();
    PeriodZero();
    std::printf("Recording:\n");
    for (uint32_t frameSize : {800u, 8000u}) {
        Recording(3, 100000, frameSize);
        Recording(48, frameSize == 800 ? 20000 : 100000, frameSize);
    }
    KelLibraryUnload();
    return 0;
}
