// The exported functions through the static core: version, the handle check of every device
// function in its fixed order, and the enumeration statuses without devices.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CKelProcess.h"
#include "KelDll.h"
#include "KelProcessEnvironment.h"

namespace {

// The initialiser runs before main, which matters because GoogleTest wants environments registered
// before RUN_ALL_TESTS. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new KelProcessEnvironment);

using DeviceCall = std::function<KEL_STATUS(KEL_HANDLE)>;

// All 19 entry points that take a handle (the manual static set-up is the same function).
std::vector<std::pair<std::string, DeviceCall>> DeviceFunctions()
{
    // Static, because the lambdas use these without capturing them and run after this function has
    // returned. The calls can share one output variable since no test reads what is written to it.
    static uint32_t u = 0;
    static uint32_t array[256];
    static uint8_t buffer[64];
    return {
        {"InitDevice", [](KEL_HANDLE h) { return KEL_InitDevice(h); }},
        {"Start", [](KEL_HANDLE h) { return KEL_Start(h, 1, 500, 10, 75); }},
        {"Stop", [](KEL_HANDLE h) { return KEL_Stop(h); }},
        {"CloseDevice", [](KEL_HANDLE h) { return KEL_CloseDevice(h); }},
        {"GetDeviceState",
         [](KEL_HANDLE h) { return KEL_GetDeviceState(h, &u, &u, &u, &u, array, 0); }},
        {"SetNotificationEvent", [](KEL_HANDLE h) { return KEL_SetNotificationEvent(h, 0x40, 0); }},
        {"SetNotificationCallback",
         [](KEL_HANDLE h) { return KEL_SetNotificationCallback(h, 0x40, nullptr, 0); }},
        {"SetNotificationMessage",
         [](KEL_HANDLE h) { return KEL_SetNotificationMessage(h, 0x40, nullptr, 0x400, 0, 0); }},
        {"SetupStaticChannel",
         [](KEL_HANDLE h) { return KEL_SetupStaticChannel(h, 0x40, 1, buffer, 16); }},
        {"SetupManualStaticChannel",
         [](KEL_HANDLE h) { return KEL_SetupManualStaticChannel(h, 0x40, 1, buffer, 16); }},
        {"SetupDynamicChannel",
         [](KEL_HANDLE h) { return KEL_SetupDynamicChannel(h, 0x60, 1, buffer); }},
        {"SetupExtendedDynamicChannel",
         [](KEL_HANDLE h) { return KEL_SetupExtendedDynamicChannel(h, 0x60, 3, 1, buffer); }},
        {"AttachBuffer", [](KEL_HANDLE h) { return KEL_AttachBuffer(h, 0x60, 64, buffer); }},
        {"DetachBuffer", [](KEL_HANDLE h) { return KEL_DetachBuffer(h, 0x60, buffer); }},
        {"AttachSubChannelBuffer",
         [](KEL_HANDLE h) { return KEL_AttachSubChannelBuffer(h, 0x60, 0, 64, buffer); }},
        {"DetachSubChannelBuffers", [](KEL_HANDLE h) { return KEL_DetachSubChannelBuffers(h, 0x60); }},
        {"RefreshChannel", [](KEL_HANDLE h) { return KEL_RefreshChannel(h, 0x42); }},
        {"GetPosition", [](KEL_HANDLE h) { return KEL_GetPosition(h, 0x60, &u); }},
        {"ReadStatic", [](KEL_HANDLE h) { return KEL_ReadStatic(h, 0x40, 64, buffer, &u); }},
        {"WriteCommand",
         [](KEL_HANDLE h) { return KEL_WriteCommand(h, 0x05, 3, "#1#", 64, buffer, &u, 10); }},
    };
}

// An object in the handle table that is not a device, with a chosen object type.
class StrangeObject : public CKelBaseObj {
public:
    // The type is a free choice, so an object can carry the device type without being of the
    // device class.
    explicit StrangeObject(uint32_t type) { m_objectType = type; }
    // Frees nothing, because the objects live on the test's stack and end with their scope.
    KEL_STATUS Release(uint32_t) override { return KEL_STATUS_SUCCESS; }
};

}  // namespace

TEST(KelExportsTest, VersionReadsOnePointTwoAndOnePointTwenty)
{
    // Starting at zero, which is neither version, means a call that writes nothing fails the
    // checks.
    uint32_t api = 0;
    uint32_t dll = 0;
    KEL_GetVersion(&api, &dll);
    EXPECT_EQ(api, 0x00010002u);
    EXPECT_EQ(dll, 0x00010014u);
    EXPECT_EQ(std::to_string(api >> 16) + "." + std::to_string(api & 0xFFFF), "1.2");
    EXPECT_EQ(std::to_string(dll >> 16) + "." + std::to_string(dll & 0xFFFF), "1.20");
}

TEST(KelExportsTest, EveryDeviceFunctionChecksItsHandleInTheFixedOrder)
{
    // Both objects are on the stack while the handle table refers to them, so they have to leave
    // the table before the test returns.
    StrangeObject notADevice(0);
    StrangeObject posingAsDevice(KEL_OBJECT_TYPE_DEVICE);
    CKelBaseObjMap& handles = KelProcess()->Handles();
    // The key is the object's own address, the same value that the cases below pass as the handle.
    ASSERT_TRUE(handles.Add(reinterpret_cast<uintptr_t>(&notADevice), &notADevice));
    ASSERT_TRUE(handles.Add(reinterpret_cast<uintptr_t>(&posingAsDevice), &posingAsDevice));
    // Gives a readable address that was never added to the table, so only the lookup can refuse
    // it.
    int local = 0;
    struct Case {
        const char* name;
        KEL_HANDLE handle;
        KEL_STATUS expected;
    };
    // The expected statuses show the order of the checks. A value missing from the table is an
    // invalid handle, a found object of another type is an invalid object type, and a found object
    // with the right type but the wrong class is an invalid handle again.
    const Case cases[] = {
        {"null", nullptr, KEL_STATUS_INVALID_HANDLE},
        {"never handed out", &local, KEL_STATUS_INVALID_HANDLE},
        {"all ones", reinterpret_cast<KEL_HANDLE>(~uintptr_t{0}), KEL_STATUS_INVALID_HANDLE},
        {"not a device", &notADevice, KEL_STATUS_INVALID_OBJECT_TYPE},
        {"device type, other class", &posingAsDevice, KEL_STATUS_INVALID_HANDLE},
    };
    // Twenty table entries times five cases gives 100 calls. EXPECT lets the loop run on after a
    // mismatch, so every function is reported and the clean-up below is still reached.
    for (const auto& [name, call] : DeviceFunctions()) {
        for (const Case& c : cases)
            EXPECT_EQ(call(c.handle), c.expected) << name << " with a handle " << c.name;
    }
    // Must come before the two objects go out of scope, or the process-wide table would keep
    // pointers into a dead stack frame.
    handles.RemoveValue(&notADevice);
    handles.RemoveValue(&posingAsDevice);
}

TEST(KelExportsTest, TheTwoStaticSetUpNamesAreOneFunction)
{
    // The addresses are compared, not the behaviour: two separate functions with identical bodies
    // would fail here.
    EXPECT_EQ(reinterpret_cast<void*>(&KEL_SetupStaticChannel),
              reinterpret_cast<void*>(&KEL_SetupManualStaticChannel));
}

TEST(KelExportsTest, NothingToFindWithBothLinksSwitchedOff)
{
    // These settings go into the configuration that the whole process shares, which is why the
    // section is deleted again at the end.
    ASSERT_EQ(KEL_SetStringValue("System", "XPort", "OFF"), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetStringValue("System", "FTDI", "OFF"), KEL_STATUS_SUCCESS);
    // A non-zero start shows that the count is written as 0 even though the status is not success.
    uint32_t count = 77;
    EXPECT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_NO_DEVICES);
    EXPECT_EQ(count, 0u);
    uint32_t bus = 0;
    char id[KEL_MAX_UNIQUEID_SIZE];
    KEL_HANDLE handle = nullptr;
    // With no devices listed, index 0 is already out of range, so both calls refuse the index.
    EXPECT_EQ(KEL_GetDeviceInfo(0, &bus, id), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(KEL_OpenDevice(0, &handle), KEL_STATUS_INVALID_PARAMS);
    // Removes both switches at once, so that later tests in this process do not inherit them.
    EXPECT_EQ(KEL_DeleteSection("System"), KEL_STATUS_SUCCESS);
}

TEST(KelExportsTest, SetTraceMaskAlwaysSucceedsAndIsKept)
{
    for (uint32_t mask : {0u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(KEL_SetTraceMask(mask), KEL_STATUS_SUCCESS);
    // The masks are set in order, so the last one, all bits set, must be the one still held.
    EXPECT_EQ(KelProcess()->Trace().Settings().mask, 0xFFFFFFFFu);
    // Goes back to 3, the mask that the start-up tests expect when no settings are found.
    KEL_SetTraceMask(3);
}

TEST(KelExportsTest, ConfigurationFunctionsReachTheProcessStore)
{
    // 4294967295 is 0xFFFFFFFF, which reads as -1 when taken as a signed 32-bit number. The text
    // form is therefore "-1", and reading it back as a number must give the same 32 bits.
    ASSERT_EQ(KEL_SetDwordValue("Test", "Number", 4294967295u), KEL_STATUS_SUCCESS);
    char text[16] = {};
    ASSERT_EQ(KEL_GetStringValue("Test", "Number", sizeof text, text), KEL_STATUS_SUCCESS);
    EXPECT_STREQ(text, "-1");
    uint32_t value = 0;
    EXPECT_EQ(KEL_GetDwordValue("Test", "Number", &value), KEL_STATUS_SUCCESS);
    EXPECT_EQ(value, 4294967295u);
    EXPECT_EQ(KEL_DeleteKey("Test", "Number"), KEL_STATUS_SUCCESS);
    // Removing the section's only key just before must not make this call fail.
    EXPECT_EQ(KEL_DeleteSection("Test"), KEL_STATUS_SUCCESS);
    // A null section name is reported as a general failure, not as invalid parameters.
    EXPECT_EQ(KEL_DeleteSection(nullptr), KEL_STATUS_FAILED);
}
