// The library's exported functions against simulated modules: the configuration store is pointed
// at the modules, the devices enumerated, and one of them opened.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "CKelEvent.h"
#include "KelDll.h"
#include "ostrelsim/Module.h"

// Points the store at the endpoints ("address:port") with short enumeration settings.
inline void ConfigureXPort(const std::vector<std::string>& addresses,
                           const std::vector<std::string>& ranges = {}, uint32_t bufferSize = 800)
{
    KEL_DeleteSection("XPort");
    KEL_SetStringValue("System", "XPort", "ON");
    for (size_t i = 0; i < addresses.size(); ++i)
        KEL_SetStringValue("XPort", ("Address" + std::to_string(i + 1)).c_str(), addresses[i].c_str());
    for (size_t i = 0; i < ranges.size(); ++i)
        KEL_SetStringValue("XPort", ("Range" + std::to_string(i + 1)).c_str(), ranges[i].c_str());
    KEL_SetDwordValue("XPort", "EnumTimeout", 40);
    KEL_SetDwordValue("XPort", "EnumRetry", 1);
    KEL_SetDwordValue("XPort", "SendBufSize", bufferSize);
    KEL_SetDwordValue("XPort", "RcvBufSize", bufferSize);
}

// An eventfd-backed event that the library can signal.
struct NotificationEvent {
    CKelEvent event;
    NotificationEvent() { event.Create(); }
    KEL_EVENT Handle() const { return event.NativeHandle(); }
    bool Wait(uint32_t ms = 10000) { return event.Wait(ms) == EKelWait::First; }
};

struct DeviceCounters {
    uint32_t lastMsg = 0, sendErrors = 0, replyErrors = 0, discarded = 0;
    std::array<uint32_t, 256> byChannel{};
};

inline DeviceCounters ReadCounters(KEL_HANDLE handle, uint32_t flags = 0)
{
    DeviceCounters c;
    KEL_GetDeviceState(handle, &c.lastMsg, &c.sendErrors, &c.replyErrors, &c.discarded,
                       c.byChannel.data(), flags);
    return c;
}

inline std::string Command(KEL_HANDLE handle, uint32_t opcode, const std::string& text,
                           KEL_STATUS* status = nullptr, uint32_t timeout = 2000)
{
    char reply[1500] = {};
    uint32_t received = 0;
    const KEL_STATUS s = KEL_WriteCommand(handle, opcode, static_cast<uint32_t>(text.size()),
                                          text.data(), sizeof reply, reply, &received, timeout);
    if (status != nullptr)
        *status = s;
    return std::string(reply, received);
}

// Enumerates, expecting exactly one device, and opens it.
inline void OpenTheOnlyDevice(KEL_HANDLE& handle)
{
    uint32_t count = 0;
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(KEL_OpenDevice(0, &handle), KEL_STATUS_SUCCESS);
}

// Stops and closes a device a test opened, if it did.
inline void StopAndClose(KEL_HANDLE handle)
{
    if (handle != nullptr) {
        EXPECT_EQ(KEL_Stop(handle), KEL_STATUS_SUCCESS);
        EXPECT_EQ(KEL_CloseDevice(handle), KEL_STATUS_SUCCESS);
    }
}

// Sets up the static values as channel 0x40, signalling `values`, and starts the exchange with
// the demo program's timing.
inline void StartStaticValues(KEL_HANDLE handle, NotificationEvent& values)
{
    static const uint8_t selector = 0;
    ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x40, 1, &selector, 1024), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetNotificationEvent(handle, 0x40, values.Handle()), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_Start(handle, 1, 500, 10, 75), KEL_STATUS_SUCCESS);
}

// A module whose static values are the fixed test values.
inline ostrelsim::ModuleSettings StaticTestSettings()
{
    ostrelsim::ModuleSettings settings;
    settings.device.staticTestMode = true;
    return settings;
}

// One simulated module, enumerated and opened.
class SimDevice : public ::testing::Test {
protected:
    explicit SimDevice(ostrelsim::ModuleSettings settings = StaticTestSettings(),
                       uint32_t bufferSize = 800)
        : module(std::move(settings)), m_bufferSize(bufferSize)
    {
    }
    void SetUp() override
    {
        module.Start();
        ConfigureXPort({module.Endpoint()}, {}, m_bufferSize);
        OpenTheOnlyDevice(handle);
    }
    void TearDown() override
    {
        StopAndClose(handle);
        module.Stop();
    }

    ostrelsim::Module module;
    KEL_HANDLE handle = nullptr;

private:
    uint32_t m_bufferSize;
};
