// Static channels and commands of a running device against a simulated module.
#include <atomic>
#include <cstring>
#include <thread>

#include "CKelProcess.h"
#include "SimFixture.h"
#include "ostrelsim/Values.h"

namespace {

// A window stand-in that counts the messages posted to it by wParam.
struct CountingWindow : KEL_WINDOW {
    // Atomic because Post runs while the test's own thread is blocked waiting on posted, so the
    // counts are written and read on different threads.
    std::atomic<int> channel{0};
    std::atomic<int> device{0};
    NotificationEvent posted;
    CountingWindow() { PostMessage = &CountingWindow::Post; }
    static void Post(KEL_WINDOW* self, uint32_t code, uintptr_t wParam, uintptr_t lParam)
    {
        auto* window = static_cast<CountingWindow*>(self);
        // Both parameters must match the registered pair, so a message with mixed values wakes the
        // waiter but is counted nowhere.
        if (code == 0x400 && wParam == 10 && lParam == 10)
            ++window->channel;
        if (code == 0x400 && wParam == 20 && lParam == 20)
            ++window->device;
        // Set after the counting, so a waiter woken by this event already sees the new count.
        window->posted.event.Set();
    }
};

class RunningDeviceTest : public SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        StartStaticValues(handle, values);
    }
    NotificationEvent values;
};

}  // namespace

TEST_F(RunningDeviceTest, StaticValuesArriveAfterTheNotification)
{
    ASSERT_TRUE(values.Wait());
    int32_t block[256] = {};
    uint32_t count = 0;
    ASSERT_EQ(KEL_ReadStatic(handle, 0x40, sizeof block, block, &count), KEL_STATUS_SUCCESS);
    // The count is in bytes: 48 values of 4 bytes give 192, well inside the 1024 bytes of the
    // block.
    ASSERT_EQ(count, 48u * 4u);
    // Probes are numbered from 1 and the block from 0, so T1 is in block[0] and T48 in block[47].
    for (uint32_t probe = 1; probe <= 48; ++probe)
        EXPECT_EQ(block[probe - 1], ostrelsim::StaticTestValue(probe)) << "T" << probe;
    EXPECT_EQ(ReadCounters(handle).replyErrors, 0u);
}

TEST_F(RunningDeviceTest, RefreshSendsTheChangedOutputsWhichComeBackAsInputs)
{
    uint8_t outputs[64] = {};
    NotificationEvent bitIo;
    ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x42, 16, outputs, 64), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetNotificationEvent(handle, 0x42, bitIo.Handle()), KEL_STATUS_SUCCESS);
    uint8_t inputs[64] = {};
    uint32_t count = 0;
    ASSERT_TRUE(bitIo.Wait());
    ASSERT_EQ(KEL_ReadStatic(handle, 0x42, 64, inputs, &count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 64u);
    // The inputs mirror the outputs 16 bytes further on: outputs[0] comes back in inputs[16] and
    // outputs[15] in inputs[31]. The zero here shows that the later 0x05 comes from the refresh.
    EXPECT_EQ(inputs[16], 0);
    outputs[0] = 0x05;
    outputs[15] = 0x80;  // output 128
    // The call takes no data, so the new bytes come from the array that was given at setup.
    ASSERT_EQ(KEL_RefreshChannel(handle, 0x42), KEL_STATUS_SUCCESS);
    // A notification may still announce inputs from before the refresh, so the read is repeated
    // until the new byte shows, for at most 1000 notifications.
    for (int i = 0; i < 1000 && inputs[16] != 0x05; ++i) {
        ASSERT_TRUE(bitIo.Wait());
        KEL_ReadStatic(handle, 0x42, 64, inputs, &count);
    }
    EXPECT_EQ(inputs[16], 0x05);
    EXPECT_EQ(inputs[31], 0x80);
    EXPECT_EQ(module.State().outputs[0], 0x05);
}

TEST_F(RunningDeviceTest, HardwareStatusShowsTheFaultyProbe)
{
    auto device = module.Device();
    device.faultyProbe = 5;
    // The fault is in place before the channel is set up, so even the first status block must show
    // it.
    module.SetDevice(device);
    uint8_t version = 2;
    NotificationEvent status;
    ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x38, 1, &version, 256), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetNotificationEvent(handle, 0x38, status.Handle()), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(status.Wait());
    uint8_t block[256] = {};
    uint32_t count = 0;
    ASSERT_EQ(KEL_ReadStatic(handle, 0x38, sizeof block, block, &count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 48u);
    // One byte per probe: faulty probe 5 is at index 4 and reads 0x1F, the other 47 read 0.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(block[i], i == 4 ? 0x1F : 0) << i;
}

TEST_F(RunningDeviceTest, WindowMessagesTellTheChannelFromTheDevice)
{
    CountingWindow window;
    ASSERT_EQ(KEL_SetNotificationMessage(handle, 0x40, &window, 0x400, 10, 10), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetNotificationMessage(handle, KEL_OPCODE_DEVICE, &window, 0x400, 20, 20),
              KEL_STATUS_SUCCESS);
    // The loop goes by the counter, not the event, because several posts can merge into one
    // wake-up and device messages set the same event.
    while (window.channel < 3)
        ASSERT_TRUE(window.posted.Wait());
    // While the module answers, only the channel's messages may come; the device message has to
    // wait for the silence below.
    EXPECT_EQ(window.device, 0);
    module.SetSilent(true);
    while (window.device < 1)
        ASSERT_TRUE(window.posted.Wait());
    module.SetSilent(false);
    // A null window ends the registration. Both are removed before the local window is destroyed,
    // as the library would otherwise post to a dead object.
    ASSERT_EQ(KEL_SetNotificationMessage(handle, 0x40, nullptr, 0x400, 10, 10), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetNotificationMessage(handle, KEL_OPCODE_DEVICE, nullptr, 0, 0, 0),
              KEL_STATUS_SUCCESS);
}

TEST_F(RunningDeviceTest, TextCommandsAreAnswered)
{
    KEL_STATUS status = 0;
    const std::string system = Command(handle, 0x05, "#1#", &status);
    EXPECT_EQ(status, KEL_STATUS_SUCCESS);
    EXPECT_EQ(system, "#Ostrel-Sim;V1.20;SIM-0001#");
    EXPECT_EQ(Command(handle, 0x3A, "#1;2016;2;8;11;49;17;123#"), "#0#");
    EXPECT_TRUE(module.State().clock.set);
    // The last field of the command, 123, is the milliseconds.
    EXPECT_EQ(module.State().clock.millisecond, 123);
    const std::string refused = Command(handle, 0x22, "#1;T3;T1#", &status);
    // A refusal is still an answer: the status reports only that a reply came, and the text,
    // anything but #0#, tells that the module declined.
    EXPECT_EQ(status, KEL_STATUS_SUCCESS);
    EXPECT_NE(refused, "#0#");
    EXPECT_EQ(refused.front(), '#');
}

TEST_F(RunningDeviceTest, CommandTimesOutWhileTheDeviceIsSilent)
{
    module.SetSilent(true);
    KEL_STATUS status = 0;
    // The short limit of 200 runs out with no reply, which gives an empty text and its own status.
    EXPECT_EQ(Command(handle, 0x05, "#1#", &status, 200), "");
    EXPECT_EQ(status, KEL_STATUS_NO_DATA_AVAILABLE);
    module.SetSilent(false);
    // The same running device must recover without a restart; the limit of 5000 leaves it time to
    // resume the exchange.
    EXPECT_EQ(Command(handle, 0x05, "#1#", &status, 5000).front(), '#');
    EXPECT_EQ(status, KEL_STATUS_SUCCESS);
}

TEST_F(RunningDeviceTest, TwoThreadsSendCommandsOnTwoChannelsAtOnce)
{
    std::string system;
    std::string word;
    KEL_STATUS s1 = 0;
    KEL_STATUS s2 = 0;
    // The threads share only the handle. Each has its own channel, text and status, and these are
    // read after the joins; they hold the result of the last of the 20 rounds.
    std::thread a([&] {
        for (int i = 0; i < 20; ++i)
            system = Command(handle, 0x05, "#1#", &s1);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i)
            word = Command(handle, 0x44, "", &s2);
    });
    a.join();
    b.join();
    EXPECT_EQ(s1, KEL_STATUS_SUCCESS);
    EXPECT_EQ(s2, KEL_STATUS_SUCCESS);
    EXPECT_EQ(system, "#Ostrel-Sim;V1.20;SIM-0001#");
    EXPECT_GE(word.size(), 4u);
}

TEST_F(RunningDeviceTest, CloseOfARunningDeviceEndsTheExchange)
{
    // The first notification proves that the exchange is running, so the close really meets a busy
    // device.
    ASSERT_TRUE(values.Wait());
    ASSERT_EQ(KEL_CloseDevice(handle), KEL_STATUS_SUCCESS);
    EXPECT_EQ(KEL_Stop(handle), KEL_STATUS_INVALID_HANDLE);
    // Opens the device again so that the fixture's handle is valid when the test body ends.
    ASSERT_EQ(KEL_OpenDevice(0, &handle), KEL_STATUS_SUCCESS);
}

TEST_F(RunningDeviceTest, UnloadWithARunningDeviceCompletes)
{
    ASSERT_TRUE(values.Wait());
    // The old value is kept for the check below, while the fixture's handle is cleared because the
    // unload releases the device it names.
    KEL_HANDLE old = handle;
    handle = nullptr;
    KelLibraryUnload();  // stops the exchange and releases the device
    // Loaded again for the tests that follow in this process; a handle from before the unload must
    // stay unknown to the new instance.
    ASSERT_TRUE(KelLibraryLoad());
    EXPECT_EQ(KEL_Stop(old), KEL_STATUS_INVALID_HANDLE);
}
