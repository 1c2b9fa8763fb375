// The FTDI link end to end: virtual FTDI devices of the simulator's USB/IP server found, numbered
// after the XPort modules, run like an XPort module, and unplugged and plugged in again.
#include <chrono>
#include <cstring>

#include "FtdiSimFixture.h"
#include "KelProcessEnvironment.h"
#include "ostrelsim/Module.h"
#include "ostrelsim/Values.h"

namespace {

// Drives the library over USB/IP against virtual FTDI devices, from enumeration to recording and
// replugging. The server must be started before its endpoint goes into the driver's settings file,
// and both the file and the configuration store must be written before enumeration.
// FtdiEnumerationTest only starts the server and leaves those steps to each test, while
// FtdiRunningDeviceTest begins with an open device already exchanging static values. GoogleTest
// takes ownership of the environment registered here, so nothing deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new KelProcessEnvironment);

// The text is empty if the call fails without writing to it, so a caller that expects a failure
// passes `status`. Both out parameters may be null.
std::string UniqueId(uint32_t index, uint32_t* busType = nullptr, KEL_STATUS* status = nullptr)
{
    char id[KEL_MAX_UNIQUEID_SIZE] = {};
    uint32_t bus = 0;
    const KEL_STATUS s = KEL_GetDeviceInfo(index, &bus, id);
    if (busType != nullptr)
        *busType = bus;
    if (status != nullptr)
        *status = s;
    return id;
}

class FtdiEnumerationTest : public ::testing::Test {
protected:
    FtdiEnumerationTest() : server(OneFtdiDevice()) {}
    void SetUp() override { server.Start(); }
    void TearDown() override
    {
        // The store is shared with later tests, whose enumerations would otherwise still look for
        // FTDI devices.
        KEL_SetStringValue("System", "FTDI", "OFF");
        server.Stop();
    }

    DriverSettingsFile driver;
    ostrelsim::UsbIpServer server;
};

TEST_F(FtdiEnumerationTest, XPortModulesComeFirstThenFtdiDevices)
{
    ostrelsim::Module module(StaticTestSettings());
    module.Start();
    ConfigureXPort({module.Endpoint()});
    driver.Write({{kFtdiClass, server.Endpoint()}});
    // The `true` keeps XPort on; by default ConfigureFtdi would undo the ConfigureXPort call
    // above.
    ConfigureFtdi({kFtdiClass}, true);
    uint32_t count = 0;
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 2u);
    uint32_t bus = 0;
    // rfind with position 0 tests for a prefix, since the module's port follows and is not fixed.
    EXPECT_EQ(UniqueId(0, &bus).rfind("XPORT_127.000.000.001:", 0), 0u);
    EXPECT_EQ(bus, KEL_BUS_XPORT);
    EXPECT_EQ(UniqueId(1, &bus), "FTDI_0403_6001_0600_SIM00001");
    EXPECT_EQ(bus, KEL_BUS_FTDI);
    KEL_STATUS status = 0;
    // Two devices have the indices 0 and 1, so 2 is the first one out of range.
    UniqueId(2, &bus, &status);
    EXPECT_EQ(status, KEL_STATUS_INVALID_PARAMS);
    // The fixture's TearDown switches off only FTDI, so XPort is switched off here.
    KEL_SetStringValue("System", "XPort", "OFF");
    module.Stop();
}

TEST_F(FtdiEnumerationTest, ADeviceUnderTwoClassesIsListedOnce)
{
    const char* other = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    // Both classes lead to the same server, so its one device is found twice and must be merged.
    driver.Write({{kFtdiClass, server.Endpoint()}, {other, server.Endpoint()}});
    ConfigureFtdi({kFtdiClass, other});
    uint32_t count = 0;
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    EXPECT_EQ(count, 1u);
}

TEST_F(FtdiEnumerationTest, AnOpenDeviceEnumeratedAgainKeepsItsHandle)
{
    driver.Write({{kFtdiClass, server.Endpoint()}});
    ConfigureFtdi({kFtdiClass});
    uint32_t count = 0;
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    KEL_HANDLE first = nullptr;
    ASSERT_EQ(KEL_OpenDevice(0, &first), KEL_STATUS_SUCCESS);
    // Enumerates while the device is open: the entry must be kept, not replaced by a new one with
    // another handle.
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 1u);
    KEL_HANDLE second = nullptr;
    ASSERT_EQ(KEL_OpenDevice(0, &second), KEL_STATUS_SUCCESS);
    EXPECT_EQ(second, first);
    // Two opens of one device: the first close leaves it open.
    EXPECT_EQ(KEL_CloseDevice(second), KEL_STATUS_FAILED);
    EXPECT_EQ(KEL_CloseDevice(first), KEL_STATUS_SUCCESS);
}

// A started FTDI device with the static probe values as channel 0x40.
class FtdiRunningDeviceTest : public SimFtdiDevice {
protected:
    void SetUp() override
    {
        // The base class comes first, as it opens the handle that the next call uses.
        SimFtdiDevice::SetUp();
        StartStaticValues(handle, values);
    }

    void ExpectStaticTestValues() { ExpectStaticTestValues(values); }
    // After `event`, the channel's notification, has fired.
    void ExpectStaticTestValues(NotificationEvent& event)
    {
        ASSERT_TRUE(event.Wait());
        int32_t block[256] = {};
        uint32_t count = 0;
        ASSERT_EQ(KEL_ReadStatic(handle, 0x40, sizeof block, block, &count), KEL_STATUS_SUCCESS);
        // The count is in bytes: 48 values of 4 bytes make 192.
        ASSERT_EQ(count, 48u * 4u);
        // Probes count from 1 and the block from 0: T1 is in block[0], T48 in block[47].
        for (uint32_t probe = 1; probe <= 48; ++probe)
            EXPECT_EQ(block[probe - 1], ostrelsim::StaticTestValue(probe)) << "T" << probe;
    }

    NotificationEvent values;
};

TEST_F(FtdiRunningDeviceTest, StaticValuesArrive)
{
    ExpectStaticTestValues();
    EXPECT_EQ(ReadCounters(handle).replyErrors, 0u);
}

TEST_F(FtdiRunningDeviceTest, TextCommandsAreAnswered)
{
    KEL_STATUS status = 0;
    EXPECT_EQ(Command(handle, 0x05, "#1#", &status), "#Ostrel-Sim;V1.20;SIM-0001#");
    EXPECT_EQ(status, KEL_STATUS_SUCCESS);
    EXPECT_EQ(Command(handle, 0x3A, "#1;2016;2;8;11;49;17;123#"), "#0#");
    // Looks at the device's own state, so an answer alone does not pass for a clock that was set.
    EXPECT_TRUE(server.State(0).clock.set);
}

TEST_F(FtdiRunningDeviceTest, AThreeProbeRecordingKeepsEveryValue)
{
    constexpr uint32_t kProbes = 3;
    constexpr uint32_t kValues = 2000;
    ASSERT_EQ(Command(handle, 0x22, "#1;T1;T2;T3#"), "#0#");
    ASSERT_EQ(Command(handle, 0x32, "#1#"), "#0#");
    ASSERT_EQ(Command(handle, 0x30, "#1;T;*;1;0.1;*;*#"), "#0#");
    ASSERT_EQ(Command(handle, 0x50, "#1;1;1;" + std::to_string(kValues) + "#"), "#0#");
    uint8_t dummy = 0;
    ASSERT_EQ(KEL_SetupExtendedDynamicChannel(handle, 0x60, kProbes, 1, &dummy), KEL_STATUS_SUCCESS);
    // The fill makes a slot that was never written show up as a wrong value.
    std::vector<std::vector<int32_t>> buffers(kProbes, std::vector<int32_t>(kValues, 0x7EEEEEEE));
    for (uint32_t p = 0; p < kProbes; ++p)
        ASSERT_EQ(KEL_AttachSubChannelBuffer(handle, 0x60, p, kValues * 4, buffers[p].data()),
                  KEL_STATUS_SUCCESS);
    NotificationEvent full;
    ASSERT_EQ(KEL_SetNotificationEvent(handle, 0x60, full.Handle()), KEL_STATUS_SUCCESS);
    // Starts the measurement last, when buffers and event are in place, so that neither a value
    // nor the notification can be missed.
    ASSERT_EQ(Command(handle, 0x31, "#1#"), "#0#");
    ASSERT_TRUE(full.Wait(60000));
    uint32_t position = 0;
    ASSERT_EQ(KEL_GetPosition(handle, 0x60, &position), KEL_STATUS_SUCCESS);
    // The position counts bytes per probe, not over all three: 2000 values of 4 bytes give 8000.
    EXPECT_EQ(position, kValues * 4);
    for (uint32_t p = 0; p < kProbes; ++p) {
        // Counting gives one failure line per probe instead of up to 2000.
        uint32_t wrong = 0;
        for (uint32_t k = 0; k < kValues; ++k)
            wrong += buffers[p][k] != ostrelsim::DynamicValue(p + 1, k) ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "T" << p + 1;
    }
    EXPECT_EQ(ReadCounters(handle).discarded, 0u);
}

TEST_F(FtdiRunningDeviceTest, RepliesSplitAcrossPacketsAtEveryOffsetStillArrive)
{
    server.SetSplitReplies(0, true);
    // Lets many split replies pass before the values are checked.
    ASSERT_TRUE(server.WaitFor(0, [](const ostrelsim::Counters& c) { return c.repliesSent >= 200; },
                               std::chrono::seconds(20)));
    ExpectStaticTestValues();
}

TEST_F(FtdiRunningDeviceTest, AnUnpluggedDeviceShowsAndStopsPromptlyAndRunsAgainAfterReplug)
{
    ExpectStaticTestValues();
    NotificationEvent deviceEvents;
    ASSERT_EQ(KEL_SetNotificationEvent(handle, KEL_OPCODE_DEVICE, deviceEvents.Handle()),
              KEL_STATUS_SUCCESS);
    ReadCounters(handle, 1);
    server.Unplug(0);
    ASSERT_TRUE(deviceEvents.Wait());
    const DeviceCounters after = ReadCounters(handle);
    // The unplug may hit a send or the wait for a reply, so either counter may show it.
    EXPECT_GT(after.sendErrors + after.replyErrors, 0u);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(KEL_Stop(handle), KEL_STATUS_SUCCESS);
    EXPECT_EQ(KEL_CloseDevice(handle), KEL_STATUS_SUCCESS);
    // Keeps TearDown from stopping and closing this handle again if the test ends before the
    // device is reopened.
    handle = nullptr;
    // No wait for a time-out of the driver's: the connection's end ended every request.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    uint32_t count = 0;
    EXPECT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_NO_DEVICES);
    server.Replug(0);
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(KEL_OpenDevice(0, &handle), KEL_STATUS_SUCCESS);
    // A new event: the old one may still hold a signal from before the unplug.
    NotificationEvent replugged;
    // The old handle is closed, so channel, event and start are all set up again on the new one.
    StartStaticValues(handle, replugged);
    ExpectStaticTestValues(replugged);
}

}  // namespace
