// kel-bench-usb: the FTDI link over loopback USB/IP against the simulator's virtual FTDI device,
// next to a bare USB/IP client that exchanges the same bulk packets with the same device.
//   SndPeriod 0: round trips per second, library / bare, as a ratio in one run.
//   SndPeriod 1: cycles per second of the library (the goal: at least 999).
//   A 3-probe recording: values per second through the library.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "CBareUsbIpClient.h"
#include "CKelEvent.h"
#include "CKelProcess.h"
#include "KelDll.h"
#include "ostrelsim/UsbIpServer.h"

namespace {

constexpr const char* kClass = "{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}";
constexpr uint8_t kLatencyMs = 1;
constexpr uint32_t kWarmUp = 200;
constexpr int kRounds = 3;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct SReplies {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> wanted{UINT64_MAX};
    CKelEvent reached;
    SReplies() { reached.Create(); }
    static void Callback(uintptr_t self)
    {
        auto* r = reinterpret_cast<SReplies*>(self);
        if (++r->count == r->wanted.load())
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

// Static channel 0x40 at `period`: replies per second over `count` replies.
double LibraryStatic(KEL_HANDLE handle, uint32_t period, uint32_t count)
{
    static const uint8_t selector = 0;
    SReplies replies;
    KEL_SetupStaticChannel(handle, 0x40, 1, &selector, 1024);
    KEL_SetNotificationCallback(handle, 0x40, &SReplies::Callback,
                                reinterpret_cast<uintptr_t>(&replies));
    KEL_Start(handle, period, 500, 10, 75);
    replies.WaitFor(kWarmUp);
    const uint64_t start = BenchNowNs();
    replies.WaitFor(kWarmUp + count);
    const uint64_t elapsed = BenchNowNs() - start;
    KEL_Stop(handle);
    KEL_SetNotificationCallback(handle, 0x40, nullptr, 0);
    return count * 1e9 / static_cast<double>(elapsed);
}

std::string Command(KEL_HANDLE handle, uint32_t opcode, const std::string& text)
{
    char reply[256] = {};
    uint32_t received = 0;
    KEL_WriteCommand(handle, opcode, static_cast<uint32_t>(text.size()), text.data(),
                     sizeof reply, reply, &received, 2000);
    return std::string(reply, received);
}

// A recording of probes T1 to T3, `values` values each: values per second over all probes.
double LibraryRecording(KEL_HANDLE handle, uint32_t values)
{
    KEL_Start(handle, 0, 5000, 10, 75);
    Command(handle, 0x22, "#1;T1;T2;T3#");
    Command(handle, 0x32, "#1#");
    Command(handle, 0x30, "#1;T;*;1;0.1;*;*#");
    Command(handle, 0x50, "#1;1;1;" + std::to_string(values) + "#");
    static const uint8_t selector = 0;
    KEL_SetupExtendedDynamicChannel(handle, 0x60, 3, 1, &selector);
    std::vector<std::vector<int32_t>> buffers(3, std::vector<int32_t>(values));
    CKelEvent full;
    full.Create();
    KEL_SetNotificationEvent(handle, 0x60, full.NativeHandle());
    for (uint32_t p = 0; p < 3; ++p)
        KEL_AttachSubChannelBuffer(handle, 0x60, p, values * 4, buffers[p].data());
    const uint64_t start = BenchNowNs();
    Command(handle, 0x31, "#1#");
    full.Wait(600000);
    const uint64_t elapsed = BenchNowNs() - start;
    KEL_Stop(handle);
    return values * 3 * 1e9 / static_cast<double>(elapsed);
}

}  // namespace

int main()
{
    KelLibraryLoad();
    ostrelsim::UsbIpServerSettings settings;
    settings.devices.resize(1);
    settings.devices[0].device.sampleTiming = ostrelsim::SampleTiming::Immediate;
    ostrelsim::UsbIpServer server(settings);
    server.Start();
    char name[] = "/tmp/kel-bench-usb-XXXXXX";
    close(mkstemp(name));

    constexpr uint32_t kTrips = 5000;
    std::printf("SndPeriod 0, %u round trips per round, latency timer %u ms:\n", kTrips, kLatencyMs);
    std::vector<double> bare, library;
    for (int round = 0; round < kRounds; ++round) {
        {
            // The server takes the device back once it has seen the library's connection end.
            auto client = std::make_unique<CBareUsbIpClient>(server.Port(), kLatencyMs);
            for (int tries = 0; tries < 50 && !client->IsReady(); ++tries) {
                usleep(20000);
                client = std::make_unique<CBareUsbIpClient>(server.Port(), kLatencyMs);
            }
            if (!client->IsReady()) {
                std::fprintf(stderr, "kel-bench-usb: the bare client could not import the device\n");
                return 1;
            }
            client->RoundTrips(kWarmUp);
            bare.push_back(client->RoundTrips(kTrips));
        }
        const KEL_HANDLE handle = OpenFtdi(server, name);
        library.push_back(LibraryStatic(handle, 0, kTrips));
        KEL_CloseDevice(handle);
        ReleaseFtdi();
        std::printf("  bare %8.0f /s   library %8.0f /s\n", bare.back(), library.back());
    }
    std::printf("  round trips/s, library / bare: %.3f\n", Median(library) / Median(bare));

    const KEL_HANDLE handle = OpenFtdi(server, name);
    std::vector<double> cycles;
    for (int round = 0; round < kRounds; ++round)
        cycles.push_back(LibraryStatic(handle, 1, 3000));
    std::printf("SndPeriod 1: %.1f cycles/s (median of %d rounds of 3000; goal >= 999)\n",
                Median(cycles), kRounds);
    std::vector<double> recording;
    for (int round = 0; round < kRounds; ++round)
        recording.push_back(LibraryRecording(handle, 20000));
    std::printf("Recording, 3 probes, 20000 values each: %.0f values/s (median of %d)\n",
                Median(recording), kRounds);
    KEL_CloseDevice(handle);
    server.Stop();
    std::remove(name);
    return 0;
}
