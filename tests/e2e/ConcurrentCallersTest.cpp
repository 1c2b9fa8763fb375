// Callers that do what the interface allows, at the same time: callbacks on the library's
// threads calling back into the library while other threads open, start, stop and close
// devices. Run under the thread sanitizer too.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SimFixture.h"
#include "ostrelsim/ModuleGroup.h"

namespace {

constexpr uint32_t kValues = 0x40;

// What a channel callback knows of its device, and what it found out.
struct SCallbackContext {
    KEL_HANDLE handle = nullptr;
    std::atomic<int> fired{0};
    std::atomic<int> readFailures{0};
    std::atomic<KEL_STATUS> close{KEL_STATUS_SUCCESS};
    std::atomic<KEL_STATUS> stop{KEL_STATUS_SUCCESS};
    NotificationEvent firing;

    uintptr_t UserData() { return reinterpret_cast<uintptr_t>(this); }
    static SCallbackContext& Of(uintptr_t userData)
    {
        return *reinterpret_cast<SCallbackContext*>(userData);
    }
};

// Reads the block that fired, as a display would.
void ReadValues(uintptr_t userData)
{
    SCallbackContext& context = SCallbackContext::Of(userData);
    int32_t block[64];
    uint32_t count = 0;
    if (KEL_ReadStatic(context.handle, kValues, sizeof block, block, &count) != KEL_STATUS_SUCCESS)
        ++context.readFailures;
    ++context.fired;
    context.firing.event.Set();
}

// Tries to take its own device down from under the thread it runs on.
void CloseOwnDevice(uintptr_t userData)
{
    SCallbackContext& context = SCallbackContext::Of(userData);
    if (context.fired == 0) {
        context.close = KEL_CloseDevice(context.handle);
        context.stop = KEL_Stop(context.handle);
    }
    ReadValues(userData);
}

KEL_STATUS StartWithValues(KEL_HANDLE handle, SCallbackContext& context, KEL_CALLBACK callback)
{
    static const uint8_t selector = 0;
    context.handle = handle;
    KEL_STATUS status = KEL_SetupStaticChannel(handle, kValues, 1, &selector, 256);
    if (status == KEL_STATUS_SUCCESS)
        status = KEL_SetNotificationCallback(handle, kValues, callback, context.UserData());
    return status == KEL_STATUS_SUCCESS ? KEL_Start(handle, 1, 500, 10, 75) : status;
}

// Several simulated modules, enumerated.
class ConcurrentModulesTest : public ::testing::Test {
protected:
    void Enumerate(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            group.Add(StaticTestSettings());
        group.Start();
        std::vector<std::string> endpoints;
        for (size_t i = 0; i < count; ++i)
            endpoints.push_back(group[i].Endpoint());
        ConfigureXPort(endpoints);
        uint32_t found = 0;
        ASSERT_EQ(KEL_EnumerateDevices(&found), KEL_STATUS_SUCCESS);
        ASSERT_EQ(found, count);
    }
    ostrelsim::ModuleGroup group;
};

using ChannelCallbackTest = SimDevice;

}  // namespace

TEST_F(ChannelCallbackTest, MayNotCloseOrStopItsOwnDevice)
{
    SCallbackContext context;
    ASSERT_EQ(StartWithValues(handle, context, &CloseOwnDevice), KEL_STATUS_SUCCESS);
    // The exchange goes on after the refused calls.
    while (context.fired < 3)
        ASSERT_TRUE(context.firing.Wait());
    // Stopped here: the callbacks use the context, which ends with this test.
    EXPECT_EQ(KEL_Stop(handle), KEL_STATUS_SUCCESS);
    EXPECT_EQ(context.close.load(), KEL_STATUS_FUNCTION_NOT_ALLOWED);
    EXPECT_EQ(context.stop.load(), KEL_STATUS_FUNCTION_NOT_ALLOWED);
    EXPECT_EQ(context.readFailures, 0);
}

TEST_F(ConcurrentModulesTest, CallbacksLookUpTheirHandleWhileOtherDevicesOpenAndClose)
{
    constexpr uint32_t kDevices = 4;
    Enumerate(kDevices);
    KEL_HANDLE running = nullptr;
    ASSERT_EQ(KEL_OpenDevice(0, &running), KEL_STATUS_SUCCESS);
    SCallbackContext context;
    ASSERT_EQ(StartWithValues(running, context, &ReadValues), KEL_STATUS_SUCCESS);
    // The others come and go until well over a hundred callbacks have looked their handle up.
    int cycles = 0;
    while (context.fired < 200 || cycles < 50) {
        KEL_HANDLE others[kDevices - 1] = {};
        for (uint32_t i = 1; i < kDevices; ++i)
            ASSERT_EQ(KEL_OpenDevice(i, &others[i - 1]), KEL_STATUS_SUCCESS);
        for (KEL_HANDLE other : others)
            ASSERT_EQ(KEL_CloseDevice(other), KEL_STATUS_SUCCESS);
        ++cycles;
    }
    EXPECT_EQ(KEL_Stop(running), KEL_STATUS_SUCCESS);
    EXPECT_EQ(KEL_CloseDevice(running), KEL_STATUS_SUCCESS);
    EXPECT_EQ(context.readFailures, 0);
}

namespace {

// A callback that works the channels of its own device: reads, sets up, removes, re-aims.
void WorkTheChannels(uintptr_t userData)
{
    SCallbackContext& context = SCallbackContext::Of(userData);
    static const uint8_t selector = 0;
    const int turn = ++context.fired;
    int32_t block[64];
    uint32_t count = 0;
    uint32_t position = 0;
    KEL_ReadStatic(context.handle, kValues, sizeof block, block, &count);
    if (turn % 2 == 0)
        KEL_SetupStaticChannel(context.handle, 0x38, 1, &selector, 64);
    else
        KEL_SetupStaticChannel(context.handle, 0x38, 0, nullptr, 0);
    KEL_GetPosition(context.handle, 0x38, &position);
    KEL_SetNotificationCallback(context.handle, 0x38, &WorkTheChannels, userData);
    KEL_SetNotificationCallback(context.handle, KEL_OPCODE_DEVICE, &WorkTheChannels, userData);
    context.firing.event.Set();
}

// One device's whole life, again and again, beside the others doing the same.
void LiveAndDie(uint32_t index, std::chrono::steady_clock::time_point until, int& lives,
                int& failures)
{
    while (lives == 0 || std::chrono::steady_clock::now() < until) {
        SCallbackContext context;
        KEL_HANDLE handle = nullptr;
        if (KEL_OpenDevice(index, &handle) != KEL_STATUS_SUCCESS) {
            ++failures;
            return;
        }
        KEL_SetNotificationCallback(handle, KEL_OPCODE_DEVICE, &WorkTheChannels,
                                    context.UserData());
        failures += StartWithValues(handle, context, &WorkTheChannels) != KEL_STATUS_SUCCESS;
        KEL_STATUS status = KEL_STATUS_SUCCESS;
        failures += Command(handle, 0x05, "#1#", &status, 5000).empty();
        // An init while running removes every channel; the callbacks' channels come back.
        failures += KEL_InitDevice(handle) != KEL_STATUS_SUCCESS;
        static const uint8_t selector = 0;
        KEL_SetupStaticChannel(handle, kValues, 1, &selector, 256);
        KEL_SetNotificationCallback(handle, kValues, &WorkTheChannels, context.UserData());
        const int seen = context.fired;
        while (context.fired < seen + 5)
            if (!context.firing.Wait()) {
                ++failures;
                break;
            }
        failures += KEL_Stop(handle) != KEL_STATUS_SUCCESS;
        failures += KEL_CloseDevice(handle) != KEL_STATUS_SUCCESS;
        ++lives;
    }
}

}  // namespace

TEST_F(ConcurrentModulesTest, DevicesLiveAndDieWhileTheirCallbacksWorkTheirChannels)
{
    constexpr uint32_t kDevices = 3;
    Enumerate(kDevices);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int lives[kDevices] = {};
    int failures[kDevices] = {};
    std::vector<std::thread> owners;
    for (uint32_t i = 0; i < kDevices; ++i)
        owners.emplace_back(LiveAndDie, i, until, std::ref(lives[i]), std::ref(failures[i]));
    for (std::thread& owner : owners)
        owner.join();
    for (uint32_t i = 0; i < kDevices; ++i) {
        EXPECT_GT(lives[i], 0) << "device " << i;
        EXPECT_EQ(failures[i], 0) << "device " << i;
    }
}
