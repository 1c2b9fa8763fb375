// kel-trace-scenario: a whole run of the library against simulated modules, which the trace
// tests start with KEL_TRACE set or not and watch from outside (its standard error, the trace
// file). It prints nothing itself but the step that failed, on standard output; exit code 0
// when every step went as expected.
//
//   kel-trace-scenario faults     one module, and on the way: an Address entry that does not
//                                 parse, channels 0x38 and 0x40 with one-byte blocks 'A' and 'B'
//                                 (so the first request is the example request with sequence
//                                 number 10), a command, and one reply with a wrong sequence
//                                 number (one rejected reply, one disconnect, one retry).
//   kel-trace-scenario devices N  N modules exchanging at once.
//   kel-trace-scenario load       nothing but the library's load and unload.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KelDll.h"
#include "ostrelsim/ModuleGroup.h"

namespace {

using namespace std::chrono_literals;
using ostrelsim::Counters;

constexpr auto kWait = 20s;
// Long enough for the scenario to take a fault back before the exchange sends again.
constexpr uint32_t kResponseTimeoutMs = 2000;

class CStepFailed {
public:
    explicit CStepFailed(const char* step) : what(step) {}
    const char* what;
};

void Check(bool ok, const char* step)
{
    if (!ok)
        throw CStepFailed(step);
}

void CheckStatus(KEL_STATUS status, const char* step)
{
    Check(status == KEL_STATUS_SUCCESS, step);
}

ostrelsim::ModuleSettings QuietModule()
{
    ostrelsim::ModuleSettings settings;
    settings.device.staticTestMode = true;
    // One probe: the replies then hold no start mark but their first byte.
    settings.device.probeCount = 1;
    return settings;
}

void Configure(const std::vector<std::string>& addresses)
{
    KEL_DeleteSection("XPort");
    KEL_SetStringValue("System", "XPort", "ON");
    KEL_SetStringValue("System", "FTDI", "OFF");
    for (size_t i = 0; i < addresses.size(); ++i)
        KEL_SetStringValue("XPort", ("Address" + std::to_string(i + 1)).c_str(),
                           addresses[i].c_str());
    KEL_SetDwordValue("XPort", "EnumTimeout", 40);
    KEL_SetDwordValue("XPort", "EnumRetry", 1);
}

std::vector<KEL_HANDLE> OpenAll(uint32_t expected)
{
    uint32_t count = 0;
    CheckStatus(KEL_EnumerateDevices(&count), "enumerate");
    Check(count == expected, "count of devices found");
    std::vector<KEL_HANDLE> handles(count);
    for (uint32_t i = 0; i < count; ++i)
        CheckStatus(KEL_OpenDevice(i, &handles[i]), "open");
    return handles;
}

void StopAndClose(const std::vector<KEL_HANDLE>& handles)
{
    for (KEL_HANDLE handle : handles) {
        CheckStatus(KEL_Stop(handle), "stop");
        CheckStatus(KEL_CloseDevice(handle), "close");
    }
}

bool RepliesReach(const ostrelsim::Module& module, uint64_t count)
{
    return module.WaitFor([count](const Counters& c) { return c.repliesSent >= count; }, kWait);
}

void RunFaults()
{
    ostrelsim::Module module(QuietModule());
    module.Start();
    // The mask is kept and changes nothing, whatever its value.
    CheckStatus(KEL_SetTraceMask(0xFFFFFFFFu), "trace mask");
    Configure({module.Endpoint(), "nonsense"});
    const std::vector<KEL_HANDLE> handles = OpenAll(1);
    const KEL_HANDLE handle = handles[0];
    static const uint8_t versionBlock = 'A';
    static const uint8_t valuesBlock = 'B';
    CheckStatus(KEL_SetupStaticChannel(handle, 0x38, 1, &versionBlock, 256), "channel 0x38");
    CheckStatus(KEL_SetupStaticChannel(handle, 0x40, 1, &valuesBlock, 1024), "channel 0x40");
    // Every timed-out wait is a disconnect: the one time-out below fires it once.
    CheckStatus(KEL_Start(handle, 1, 1, 2, kResponseTimeoutMs), "start");
    Check(RepliesReach(module, 20), "first replies");

    char reply[64] = {};
    uint32_t received = 0;
    CheckStatus(KEL_WriteCommand(handle, 0x70, 3, "#1#", sizeof reply, reply, &received, 5000),
                "command");

    // One reply with a wrong sequence number: rejected, then the wait times out and the frame
    // goes again, answered as before.
    ostrelsim::FaultSettings wrongSequence;
    wrongSequence.wrongSequenceShare = 1.0;
    module.SetFaults(wrongSequence);
    Check(module.WaitFor([](const Counters& c) { return c.wrongSequenceInjected >= 1; }, kWait),
          "wrong sequence number sent");
    module.SetFaults({});
    Check(module.WaitFor([](const Counters& c) { return c.requestsRepeated >= 1; }, kWait),
          "retry received");
    Check(RepliesReach(module, module.GetCounters().repliesSent + 10), "replies after the retry");

    uint32_t lastMsg = 0, sendErrors = 0, replyErrors = 0, discarded = 0;
    uint32_t byChannel[256] = {};
    CheckStatus(KEL_GetDeviceState(handle, &lastMsg, &sendErrors, &replyErrors, &discarded,
                                   byChannel, 0),
                "state");
    Check(replyErrors == 1, "one reply rejected");
    Check(module.GetCounters().wrongSequenceInjected == 1, "one fault injected");
    StopAndClose(handles);
    module.Stop();
}

void RunDevices(uint32_t count)
{
    ostrelsim::ModuleGroup modules;
    modules.AddOnPorts(count, QuietModule());
    modules.Start();
    Configure(modules.Endpoints());
    const std::vector<KEL_HANDLE> handles = OpenAll(count);
    static const uint8_t block = 0;
    for (KEL_HANDLE handle : handles) {
        CheckStatus(KEL_SetupStaticChannel(handle, 0x40, 1, &block, 1024), "channel 0x40");
        CheckStatus(KEL_Start(handle, 1, 5000, 10, 500), "start");
    }
    for (size_t i = 0; i < modules.Size(); ++i)
        Check(RepliesReach(modules[i], 300), "replies of every device");
    StopAndClose(handles);
    modules.Stop();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    try {
        if (what == "faults")
            RunFaults();
        else if (what == "load")
            return 0;
        else if (what == "devices" && argc > 2)
            RunDevices(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
        else
            throw CStepFailed("usage: kel-trace-scenario faults | devices N | load");
    } catch (const CStepFailed& failed) {
        std::printf("failed: %s\n", failed.what);
        return 1;
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
