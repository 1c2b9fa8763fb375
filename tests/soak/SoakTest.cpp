// Four simulated modules at once, for minutes, each with the demo's static channels, commands
// from two threads and a 48-probe recording at 0.1 ms after another, while the modules drop,
// delay, duplicate and garble replies, send wrong sequence numbers and old try indexes, and go
// silent and come back. Every recording must come out value-exact, the device counters must
// agree with what the modules injected, and the process must end with the threads,
// descriptors and memory it had before.
//
// KEL_SOAK_SECONDS sets the length (default: KEL_SOAK_DEFAULT_SECONDS from the build).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KelProcessEnvironment.h"
#include "ProcessResources.h"
#include "SimFixture.h"
#include "ostrelsim/ModuleGroup.h"
#include "ostrelsim/Values.h"

namespace {

using namespace std::chrono_literals;

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new KelProcessEnvironment);

constexpr size_t kModules = 4;
constexpr uint32_t kProbes = 48;
constexpr uint32_t kValues = 5000;
constexpr uint32_t kFrameSize = 8000;
constexpr uint32_t kCommandTimeoutMs = 30000;
constexpr uint8_t kRecording = 0x60;

std::chrono::seconds SoakLength()
{
    const char* text = std::getenv("KEL_SOAK_SECONDS");
    return std::chrono::seconds(text != nullptr ? std::atoi(text) : KEL_SOAK_DEFAULT_SECONDS);
}

// Module 0 only loses replies, which a retry makes good: it rejects no reply but a late one.
// The others meet every fault, their silences included.
ostrelsim::FaultSettings FaultsOf(size_t module)
{
    ostrelsim::FaultSettings faults;
    faults.seed = 1000 + module;
    faults.dropShare = 0.03;
    if (module == 0)
        return faults;
    faults.delayShare = 0.03;
    faults.delayMs = 30;
    faults.duplicateShare = 0.03;
    faults.garbageShare = 0.05;
    faults.wrongSequenceShare = 0.02;
    faults.oldTryIndexShare = 0.02;
    faults.silentAfterReplies = 3000;
    faults.silentForMs = 150;
    return faults;
}

uint64_t MismatchesInjected(const ostrelsim::Counters& c)
{
    return c.repliesDelayed + c.repliesDuplicated + c.garbageInjected + c.wrongSequenceInjected +
           c.oldTryIndexInjected;
}

// One opened device with the demo's static channels and the recording's buffers.
struct SoakDevice {
    KEL_HANDLE handle = nullptr;
    std::vector<std::vector<int32_t>> values{kProbes, std::vector<int32_t>(kValues)};
    NotificationEvent full;
    uint8_t selector = 0;
    uint8_t outputs[16] = {0x01, 0x80, 0x55};
    uint8_t hardwareVersion = 2;

    void SetUpChannels()
    {
        ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x40, 1, &selector, 1024), KEL_STATUS_SUCCESS);
        ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x42, sizeof outputs, outputs, 64),
                  KEL_STATUS_SUCCESS);
        ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x38, 1, &hardwareVersion, 48),
                  KEL_STATUS_SUCCESS);
        // Enough tries to outlast a silence: a frame given up would lose the values its
        // first reply carried, as the module builds a reply only once per request.
        ASSERT_EQ(KEL_Start(handle, 0, 5000, 255, 20), KEL_STATUS_SUCCESS);
    }
    void StartRecording()
    {
        std::string list = "#1";
        for (uint32_t p = 1; p <= kProbes; ++p)
            list += ";T" + std::to_string(p);
        ASSERT_EQ(Command(handle, 0x32, "#1#", nullptr, kCommandTimeoutMs), "#0#");
        ASSERT_EQ(Command(handle, 0x22, list + "#", nullptr, kCommandTimeoutMs), "#0#");
        ASSERT_EQ(Command(handle, 0x30, "#1;T;*;1;0.1;*;*#", nullptr, kCommandTimeoutMs), "#0#");
        ASSERT_EQ(Command(handle, 0x50, "#1;1;1;" + std::to_string(kValues) + "#", nullptr,
                          kCommandTimeoutMs),
                  "#0#");
        ASSERT_EQ(KEL_SetupExtendedDynamicChannel(handle, kRecording, kProbes, 1, &selector),
                  KEL_STATUS_SUCCESS);
        for (uint32_t p = 0; p < kProbes; ++p) {
            std::fill(values[p].begin(), values[p].end(), 0x7EEEEEEE);
            ASSERT_EQ(KEL_AttachSubChannelBuffer(handle, kRecording, p, kValues * 4,
                                                 values[p].data()),
                      KEL_STATUS_SUCCESS);
        }
        ASSERT_EQ(KEL_SetNotificationEvent(handle, kRecording, full.Handle()), KEL_STATUS_SUCCESS);
        ASSERT_EQ(Command(handle, 0x31, "#1#", nullptr, kCommandTimeoutMs), "#0#");
    }
    // Values that differ from what the module measured.
    uint64_t WrongValues() const
    {
        uint64_t wrong = 0;
        for (uint32_t p = 0; p < kProbes; ++p)
            for (uint32_t k = 0; k < kValues; ++k)
                wrong += values[p][k] != ostrelsim::DynamicValue(p + 1, k) ? 1 : 0;
        return wrong;
    }
    uint64_t WrongStaticValues() const
    {
        int32_t read[kProbes] = {};
        uint32_t count = 0;
        if (KEL_ReadStatic(handle, 0x40, sizeof read, read, &count) != KEL_STATUS_SUCCESS ||
            count != sizeof read)
            return kProbes;
        uint64_t wrong = 0;
        for (uint32_t p = 0; p < kProbes; ++p)
            wrong += read[p] != ostrelsim::StaticTestValue(p + 1) ? 1 : 0;
        return wrong;
    }
};

// Sends one command to every device in turn until stopped; counts the replies that are not
// the expected one.
class CommandSender {
public:
    CommandSender(std::vector<std::unique_ptr<SoakDevice>>& devices, uint32_t opcode,
                  std::string text, std::string expectedStart)
        : m_thread([this, &devices, opcode, text = std::move(text),
                    expected = std::move(expectedStart)] {
              while (!m_stop.load()) {
                  for (const auto& device : devices) {
                      const std::string reply =
                          Command(device->handle, opcode, text, nullptr, kCommandTimeoutMs);
                      ++m_sent;
                      m_wrong += reply.compare(0, expected.size(), expected) != 0 ? 1 : 0;
                  }
              }
          })
    {
    }
    ~CommandSender() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t Sent() const { return m_sent; }
    uint64_t Wrong() const { return m_wrong; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_wrong{0};
    std::thread m_thread;
};

struct SoakResult {
    uint64_t recordings = 0;
    uint64_t wrongValues = 0;
    uint64_t wrongStaticValues = 0;
    uint64_t commands = 0;
    uint64_t wrongReplies = 0;
};

class Soak {
public:
    Soak()
    {
        ostrelsim::ModuleSettings base;
        base.device.staticTestMode = true;
        base.device.maxReplySize = kFrameSize;
        m_modules.AddOnPorts(kModules, base);
        m_modules.Start();
        ConfigureXPort(m_modules.Endpoints(), {}, kFrameSize);
    }
    ~Soak()
    {
        for (const auto& device : m_devices)
            StopAndClose(device->handle);
        m_modules.Stop();
        // The enumeration lets go of the links of the modules that are gone.
        KEL_DeleteSection("XPort");
        uint32_t count = 0;
        KEL_EnumerateDevices(&count);
    }

    void Open()
    {
        uint32_t count = 0;
        ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
        ASSERT_EQ(count, kModules);
        for (size_t i = 0; i < kModules; ++i) {
            m_devices.push_back(std::make_unique<SoakDevice>());
            ASSERT_EQ(KEL_OpenDevice(IndexOf(m_modules[i]), &m_devices.back()->handle),
                      KEL_STATUS_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(m_devices.back()->SetUpChannels());
        }
    }
    // The enumeration's index of the module's device, found by its unique id.
    static uint32_t IndexOf(const ostrelsim::Module& module)
    {
        const std::string id = "XPORT_127.000.000.001:" + std::to_string(module.Port());
        for (uint32_t index = 0; index < kModules; ++index) {
            uint32_t bus = 0;
            char found[40] = {};
            if (KEL_GetDeviceInfo(index, &bus, found) == KEL_STATUS_SUCCESS && id == found)
                return index;
        }
        ADD_FAILURE() << id << " not enumerated";
        return kModules;
    }

    void Run(std::chrono::seconds length, SoakResult& result)
    {
        SetFaults();
        CommandSender systemStrings(m_devices, 0x05, "#1#", "#Ostrel-Sim;V1.20;SIM-0001-");
        CommandSender clocks(m_devices, 0x3A, "#1;2026;12;22;7;0;0;0#", "#0#");
        const auto end = std::chrono::steady_clock::now() + length;
        do {
            ASSERT_NO_FATAL_FAILURE(Round(result));
        } while (std::chrono::steady_clock::now() < end);
        systemStrings.Stop();
        clocks.Stop();
        result.commands = systemStrings.Sent() + clocks.Sent();
        result.wrongReplies = systemStrings.Wrong() + clocks.Wrong();
    }

    // Without faults one command more to each device: then no accepted reply is long ago.
    void ExpectCountersExplained()
    {
        for (size_t i = 0; i < kModules; ++i) {
            m_modules[i].SetFaults({});
            const KEL_HANDLE handle = m_devices[i]->handle;
            ASSERT_EQ(Command(handle, 0x05, "#1#", nullptr, kCommandTimeoutMs).front(), '#');
            // Both count from before the exchange started.
            const DeviceCounters device = ReadCounters(handle);
            const ostrelsim::Counters sim = m_modules[i].GetCounters();
            const uint64_t injected = MismatchesInjected(sim);
            // A retry that no drop explains was sent for a reply still under way, which then
            // came late: its try index is an old one.
            const uint64_t lateRetries = sim.requestsRepeated > sim.repliesDropped
                                             ? sim.requestsRepeated - sim.repliesDropped
                                             : 0;
            std::printf("module %zu: %u rejected start marks; %llu replies spoilt, %llu dropped, "
                        "%llu retries no drop explains\n",
                        i, device.replyErrors, static_cast<unsigned long long>(injected),
                        static_cast<unsigned long long>(sim.repliesDropped),
                        static_cast<unsigned long long>(lateRetries));
            SCOPED_TRACE("module " + std::to_string(i));
            EXPECT_EQ(device.sendErrors, 0u);
            EXPECT_EQ(device.discarded, 0u);
            EXPECT_LT(device.lastMsg, 5000u);
            // Every rejected start mark comes from a reply the module spoilt or from a late
            // one; a wrong sequence number or try index is rejected at the reply's own start
            // mark at least.
            if (injected + lateRetries == 0) {
                EXPECT_EQ(device.replyErrors, 0u);
            }
            if (sim.wrongSequenceInjected + sim.oldTryIndexInjected > 0) {
                EXPECT_GT(device.replyErrors, 0u);
            }
            EXPECT_GT(sim.repliesDropped, 0u);
        }
    }

private:
    // Each setting of the faults restarts them, the silence included: it comes again.
    void SetFaults()
    {
        for (size_t i = 0; i < kModules; ++i)
            m_modules[i].SetFaults(FaultsOf(i));
    }

    // One recording on every device, one of them silent for a while meanwhile.
    void Round(SoakResult& result)
    {
        for (const auto& device : m_devices)
            ASSERT_NO_FATAL_FAILURE(device->StartRecording());
        ostrelsim::Module& quiet = m_modules[result.recordings / kModules % kModules];
        const uint64_t ignored = quiet.GetCounters().ignoredWhileSilent;
        quiet.SetSilent(true);
        EXPECT_TRUE(quiet.WaitFor(
            [ignored](const ostrelsim::Counters& c) { return c.ignoredWhileSilent >= ignored + 20; },
            10s));
        quiet.SetSilent(false);
        for (const auto& device : m_devices) {
            ASSERT_TRUE(device->full.Wait(120000)) << "recording " << result.recordings;
            result.wrongValues += device->WrongValues();
            result.wrongStaticValues += device->WrongStaticValues();
            ++result.recordings;
        }
        SetFaults();
    }

    ostrelsim::ModuleGroup m_modules;
    std::vector<std::unique_ptr<SoakDevice>> m_devices;
};

// Everything from the modules' start to the library's letting go of them.
void RunSoak(std::chrono::seconds length, SoakResult& result)
{
    Soak soak;
    ASSERT_NO_FATAL_FAILURE(soak.Open());
    ASSERT_NO_FATAL_FAILURE(soak.Run(length, result));
    soak.ExpectCountersExplained();
}

// The threads of the library and of the modules end soon after they are joined.
ProcessResources SettledResources(const ProcessResources& expected)
{
    ProcessResources now = ProcessResources::Now();
    for (int i = 0; i < 1000 && !(now == expected); ++i) {
        std::this_thread::sleep_for(10ms);
        now = ProcessResources::Now();
    }
    return now;
}

}  // namespace

TEST(Soak, FourModulesUnderEveryFault)
{
    // A short first run makes whatever lives as long as the process (the library's tables, the
    // test framework's) before the resources are counted.
    SoakResult warmUp;
    ASSERT_NO_FATAL_FAILURE(RunSoak(0s, warmUp));
    const ProcessResources before = ProcessResources::Now();
    SoakResult result;
    ASSERT_NO_FATAL_FAILURE(RunSoak(SoakLength(), result));
    EXPECT_EQ(SettledResources(before), before);
    EXPECT_GE(result.recordings, kModules);
    EXPECT_EQ(result.wrongValues, 0u);
    EXPECT_EQ(result.wrongStaticValues, 0u);
    EXPECT_GT(result.commands, 0u);
    EXPECT_EQ(result.wrongReplies, 0u);
    std::printf("%llu recordings of %u probes, %llu commands\n",
                static_cast<unsigned long long>(result.recordings), kProbes,
                static_cast<unsigned long long>(result.commands));
}
