// kel-bench-usb: the FTDI link over loopback USB/IP against the simulator's virtual FTDI device,
// next to a bare USB/IP client that exchanges the same bulk packets with the same device, in
// alternating rounds:
//   SndPeriod 0: round trips per second, library / bare.
//   SndPeriod 1: cycles per second of both at 1 ms cycles (the goal: at least 999), with the
//   millisecond slots that got no reply and when in its millisecond a reply arrived.
//   A 3-probe recording: values per second of both, library / bare (the goal: at least 0.8).
// Allocations of all threads are counted during the measured stretches only.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "CAllocationCounter.h"
#include "CBareUsbIpClient.h"
#include "CKelEvent.h"
#include "CKelProcess.h"
#include "KelDll.h"
#include "SCycleFigures.h"
#include "ostrelsim/UsbIpServer.h"

namespace {

constexpr const char* kClass = "{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}";
constexpr uint8_t kLatencyMs = 1;
constexpr uint32_t kWarmUp = 200;
constexpr int kRounds = 5;
constexpr uint32_t kTrips = 5000;
constexpr uint32_t kCycles = 3000;
constexpr uint32_t kProbes = 3;
constexpr uint32_t kValues = 20000;
constexpr uint8_t kStaticChannel = 0x40;
constexpr uint8_t kRecordingChannel = 0x60;
const uint8_t kSelector = 0;

// A counter that misses an allocation would make every "0 allocations" figure worthless.
bool CountingWorks()
{
    static int* volatile sink = nullptr;
    CAllocationCounter::Start();
    sink = new int(1);
    const uint64_t counted = CAllocationCounter::Stop();
    delete sink;
    return counted == 1;
}

// One measured stretch of either side.
struct SStretch {
    double perSecond = 0;
    uint64_t allocations = 0;
    uint64_t exchanges = 0;
    SCycleFigures cycles;
    // Request and reply frame sizes on the wire, as the device counted them.
    double requestBytes = 0, replyBytes = 0;
};

// The device's own count of the frames of a stretch.
class CFrameSizes {
public:
    explicit CFrameSizes(const ostrelsim::UsbIpServer& server)
        : m_server(server), m_before(server.GetCounters(0))
    {
    }
    void Into(SStretch& stretch) const
    {
        const ostrelsim::Counters after = m_server.GetCounters(0);
        const auto requests = static_cast<double>(after.requestsReceived - m_before.requestsReceived);
        const auto replies = static_cast<double>(after.repliesSent - m_before.repliesSent);
        stretch.exchanges = after.repliesSent - m_before.repliesSent;
        stretch.requestBytes =
            requests > 0 ? static_cast<double>(after.bulkOutBytes - m_before.bulkOutBytes) / requests : 0;
        stretch.replyBytes =
            replies > 0 ? static_cast<double>(after.bulkInBytes - m_before.bulkInBytes) / replies : 0;
    }

private:
    const ostrelsim::UsbIpServer& m_server;
    const ostrelsim::Counters m_before;
};

// The text commands that set up trigger 1 and dynamic measurement 1 on probes T1 to T3; both
// sides send them before activating the trigger with 0x31 "#1#".
struct SCommand {
    uint8_t opcode;
    std::string text;
};

std::vector<SCommand> RecordingSetup()
{
    return {{0x22, "#1;T1;T2;T3#"},
            {0x32, "#1#"},
            {0x30, "#1;T;*;1;0.1;*;*#"},
            {0x50, "#1;1;1;" + std::to_string(kValues) + "#"}};
}

struct SReplies {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> wanted{UINT64_MAX};
    // The arrival time of every reply, in room made before the run.
    std::vector<uint64_t> times;
    CKelEvent reached;
    explicit SReplies(uint64_t room) : times(room) { reached.Create(); }
    static void Callback(uintptr_t self)
    {
        auto* r = reinterpret_cast<SReplies*>(self);
        const uint64_t n = ++r->count;
        if (n <= r->times.size())
            r->times[n - 1] = BenchNowNs();
        if (n == r->wanted.load())
            r->reached.Set();
    }
    void WaitFor(uint64_t total)
    {
        wanted = total;
        if (count < total)
            reached.Wait(120000);
    }
};

// Points the library at the server's one device and opens it.
KEL_HANDLE OpenFtdi(const ostrelsim::UsbIpServer& server, const std::string& settings)
{
    std::FILE* file = std::fopen(settings.c_str(), "w");
    std::fprintf(file, "[%s]\nServer1=%s\n", kClass, server.Endpoint().c_str());
    std::fclose(file);
    setenv("WEXIO_CONF", settings.c_str(), 1);
    KEL_SetStringValue("System", "XPort", "OFF");
    KEL_SetStringValue("System", "FTDI", "ON");
    KEL_SetStringValue("FTDI", "Guid1", kClass);
    KEL_SetDwordValue("FTDI", "Latency", kLatencyMs);
    KEL_SetDwordValue("FTDI", "EnumTimeout", 100);
    KEL_SetDwordValue("FTDI", "EnumRetry", 0);
    uint32_t count = 0;
    KEL_HANDLE handle = nullptr;
    if (KEL_EnumerateDevices(&count) != KEL_STATUS_SUCCESS || count != 1 ||
        KEL_OpenDevice(0, &handle) != KEL_STATUS_SUCCESS) {
        std::fprintf(stderr, "kel-bench-usb: the virtual FTDI device was not found\n");
        std::exit(1);
    }
    return handle;
}

// An enumeration with the link off destroys the providers, which gives the device back to the
// server for the bare client.
void ReleaseFtdi()
{
    KEL_SetStringValue("System", "FTDI", "OFF");
    uint32_t count = 0;
    KEL_EnumerateDevices(&count);
}

// The server takes the device back once it has seen the library's connection end.
std::unique_ptr<CBareUsbIpClient> ImportBare(const ostrelsim::UsbIpServer& server)
{
    auto client = std::make_unique<CBareUsbIpClient>(server.Port(), kLatencyMs);
    for (int tries = 0; tries < 50 && !client->IsReady(); ++tries) {
        usleep(20000);
        client = std::make_unique<CBareUsbIpClient>(server.Port(), kLatencyMs);
    }
    if (!client->IsReady()) {
        std::fprintf(stderr, "kel-bench-usb: the bare client could not import the device\n");
        std::exit(1);
    }
    return client;
}

// Static channel 0x40 at `period` over `count` replies after a warm-up.
SStretch LibraryStatic(KEL_HANDLE handle, uint32_t period, uint32_t count)
{
    SReplies replies(kWarmUp + count);
    KEL_SetupStaticChannel(handle, kStaticChannel, 1, &kSelector, 1024);
    KEL_SetNotificationCallback(handle, kStaticChannel, &SReplies::Callback,
                                reinterpret_cast<uintptr_t>(&replies));
    KEL_Start(handle, period, 500, 10, 75);
    replies.WaitFor(kWarmUp);
    SStretch stretch;
    CAllocationCounter::Start();
    const uint64_t start = BenchNowNs();
    replies.WaitFor(kWarmUp + count);
    const uint64_t elapsed = BenchNowNs() - start;
    stretch.allocations = CAllocationCounter::Stop();
    KEL_Stop(handle);
    KEL_SetNotificationCallback(handle, kStaticChannel, nullptr, 0);
    stretch.perSecond = count * 1e9 / static_cast<double>(elapsed);
    stretch.exchanges = count;
    stretch.cycles = SCycleFigures::FromTimes(
        std::vector<uint64_t>(replies.times.begin() + kWarmUp, replies.times.end()));
    return stretch;
}

std::string Command(KEL_HANDLE handle, uint32_t opcode, const std::string& text)
{
    char reply[256] = {};
    uint32_t received = 0;
    KEL_WriteCommand(handle, opcode, static_cast<uint32_t>(text.size()), text.data(),
                     sizeof reply, reply, &received, 2000);
    return std::string(reply, received);
}

// The recording through the library, its static channel 0x40 still in every frame as the
// earlier stretches left it: values per second over all probes.
SStretch LibraryRecording(const ostrelsim::UsbIpServer& server, KEL_HANDLE handle)
{
    KEL_Start(handle, 0, 5000, 10, 75);
    for (const SCommand& command : RecordingSetup())
        Command(handle, command.opcode, command.text);
    KEL_SetupExtendedDynamicChannel(handle, kRecordingChannel, kProbes, 1, &kSelector);
    std::vector<std::vector<int32_t>> buffers(kProbes, std::vector<int32_t>(kValues));
    CKelEvent full;
    full.Create();
    KEL_SetNotificationEvent(handle, kRecordingChannel, full.NativeHandle());
    for (uint32_t p = 0; p < kProbes; ++p)
        KEL_AttachSubChannelBuffer(handle, kRecordingChannel, p, kValues * 4, buffers[p].data());
    SStretch stretch;
    const CFrameSizes sizes(server);
    const uint64_t start = BenchNowNs();
    Command(handle, 0x31, "#1#");
    CAllocationCounter::Start();
    full.Wait(600000);
    stretch.allocations = CAllocationCounter::Stop();
    const uint64_t elapsed = BenchNowNs() - start;
    KEL_Stop(handle);
    sizes.Into(stretch);
    stretch.perSecond = kValues * kProbes * 1e9 / static_cast<double>(elapsed);
    return stretch;
}

SStretch BareCycles(CBareUsbIpClient& client)
{
    std::vector<uint64_t> arrivals;
    arrivals.reserve(kCycles);
    client.Cycles(kWarmUp, arrivals);
    arrivals.clear();
    SStretch stretch;
    CAllocationCounter::Start();
    client.Cycles(kCycles, arrivals);
    stretch.allocations = CAllocationCounter::Stop();
    stretch.exchanges = kCycles;
    stretch.cycles = SCycleFigures::FromTimes(arrivals);
    return stretch;
}

// The same recording over the bare client: the same commands, then the library's request of
// the same two records (0x40 and 0x60, one selector byte each) back to back.
SStretch BareRecording(const ostrelsim::UsbIpServer& server, CBareUsbIpClient& client)
{
    for (const SCommand& command : RecordingSetup())
        client.Command(command.opcode, command.text);
    const std::vector<CBareUsbIpClient::SRecord> records = {{kStaticChannel, &kSelector, 1},
                                                            {kRecordingChannel, &kSelector, 1}};
    SStretch stretch;
    const CFrameSizes sizes(server);
    const uint64_t start = BenchNowNs();
    const bool recorded = client.Command(0x31, "#1#");
    CAllocationCounter::Start();
    const bool complete = recorded && client.Record(records, uint64_t{kValues} * kProbes);
    stretch.allocations = CAllocationCounter::Stop();
    const uint64_t elapsed = BenchNowNs() - start;
    sizes.Into(stretch);
    stretch.perSecond = complete ? kValues * kProbes * 1e9 / static_cast<double>(elapsed) : 0;
    return stretch;
}

struct SRound {
    double bareTrips = 0, libraryTrips = 0;
    SStretch bareCycles, libraryCycles, bareRecording, libraryRecording;
};

SRound RunRound(const ostrelsim::UsbIpServer& server, const std::string& settings)
{
    SRound round;
    {
        const auto client = ImportBare(server);
        client->RoundTrips(kWarmUp);
        round.bareTrips = client->RoundTrips(kTrips);
        round.bareCycles = BareCycles(*client);
        round.bareRecording = BareRecording(server, *client);
    }
    const KEL_HANDLE handle = OpenFtdi(server, settings);
    round.libraryTrips = LibraryStatic(handle, 0, kTrips).perSecond;
    round.libraryCycles = LibraryStatic(handle, 1, kCycles);
    round.libraryRecording = LibraryRecording(server, handle);
    KEL_CloseDevice(handle);
    ReleaseFtdi();
    return round;
}

void PrintCycles(const char* side, const SStretch& s)
{
    std::printf("    %-7s %7.1f cycles/s, %3llu ms without a reply (longest gap %5.1f ms); reply "
                "at p50 %3.0f / p99 %3.0f us into its ms; %.3f allocations/cycle\n",
                side, s.cycles.perSecond, static_cast<unsigned long long>(s.cycles.missed),
                s.cycles.maxGapUs / 1000.0, s.cycles.p50Us, s.cycles.p99Us,
                static_cast<double>(s.allocations) / static_cast<double>(s.exchanges));
}

void PrintRecording(const char* side, const SStretch& s)
{
    std::printf("    %-7s %8.0f values/s, request %.1f / reply %.1f bytes per frame, %llu "
                "exchanges, %.3f allocations/exchange\n",
                side, s.perSecond, s.requestBytes, s.replyBytes,
                static_cast<unsigned long long>(s.exchanges),
                s.exchanges > 0 ? static_cast<double>(s.allocations) / static_cast<double>(s.exchanges)
                                : 0.0);
}

template <typename Pick>
double MedianOf(const std::vector<SRound>& rounds, Pick pick)
{
    std::vector<double> values;
    for (const SRound& round : rounds)
        values.push_back(pick(round));
    return BenchMedian(values);
}

void PrintSummary(const std::vector<SRound>& rounds)
{
    const double bareTrips = MedianOf(rounds, [](const SRound& r) { return r.bareTrips; });
    const double libTrips = MedianOf(rounds, [](const SRound& r) { return r.libraryTrips; });
    const double bareCycles =
        MedianOf(rounds, [](const SRound& r) { return r.bareCycles.cycles.perSecond; });
    const double libCycles =
        MedianOf(rounds, [](const SRound& r) { return r.libraryCycles.cycles.perSecond; });
    const double bareRec = MedianOf(rounds, [](const SRound& r) { return r.bareRecording.perSecond; });
    const double libRec =
        MedianOf(rounds, [](const SRound& r) { return r.libraryRecording.perSecond; });
    std::printf("Medians of %d rounds:\n", kRounds);
    std::printf("  SndPeriod 0 round trips/s: bare %.0f, library %.0f, library / bare %.3f\n",
                bareTrips, libTrips, libTrips / bareTrips);
    std::printf("  SndPeriod 1 cycles/s: bare %.1f, library %.1f (goal >= 999)\n", bareCycles,
                libCycles);
    std::printf("  Recording values/s: bare %.0f, library %.0f, library / bare %.3f (goal >= 0.80)\n",
                bareRec, libRec, libRec / bareRec);
}

}  // namespace

int main()
{
    if (!CountingWorks()) {
        std::fprintf(stderr, "kel-bench-usb: the allocation counter does not see allocations\n");
        return 1;
    }
    KelLibraryLoad();
    ostrelsim::UsbIpServerSettings settings;
    settings.devices.resize(1);
    settings.devices[0].device.sampleTiming = ostrelsim::SampleTiming::Immediate;
    ostrelsim::UsbIpServer server(settings);
    server.Start();
    char name[] = "/tmp/kel-bench-usb-XXXXXX";
    close(mkstemp(name));

    std::printf("Latency timer %u ms; per round: SndPeriod 0 %u round trips, SndPeriod 1 %u cycles, "
                "a recording of %u probes x %u values; bare first, then the library\n",
                kLatencyMs, kTrips, kCycles, kProbes, kValues);
    std::vector<SRound> rounds;
    for (int i = 0; i < kRounds; ++i) {
        rounds.push_back(RunRound(server, name));
        const SRound& r = rounds.back();
        std::printf("  round %d: SndPeriod 0 bare %.0f /s, library %.0f /s\n", i + 1, r.bareTrips,
                    r.libraryTrips);
        PrintCycles("bare", r.bareCycles);
        PrintCycles("library", r.libraryCycles);
        PrintRecording("bare", r.bareRecording);
        PrintRecording("library", r.libraryRecording);
    }
    PrintSummary(rounds);
    server.Stop();
    std::remove(name);
    return 0;
}
