// Enumeration and open of simulated modules through the exported functions.
#include <cstring>

#include "KelProcessEnvironment.h"
#include "SimFixture.h"
#include "ostrelsim/ModuleGroup.h"

namespace {
// Initialised before main, so the environment is registered before any test runs. GoogleTest takes
// ownership of it, so it must not be deleted here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new KelProcessEnvironment);

std::string IdOf(uint32_t index)
{
    uint32_t bus = 0;
    char id[KEL_MAX_UNIQUEID_SIZE];
    // The fill pattern makes stray writes visible: the id with its terminator must fit in the
    // first 40 bytes, and each byte after them must still be 0x7E.
    std::memset(id, 0x7E, sizeof id);
    EXPECT_EQ(KEL_GetDeviceInfo(index, &bus, id), KEL_STATUS_SUCCESS);
    EXPECT_EQ(bus, KEL_BUS_XPORT);
    for (size_t i = 40; i < sizeof id; ++i)
        EXPECT_EQ(id[i], 0x7E) << "byte " << i << " of the id buffer was written";
    // The conversion to a string stops at the terminator written by the library.
    return id;
}

std::string XPortId(int lastOctet, uint16_t port)
{
    char id[64];
    // The octet is padded to three digits and the port is not: octet 2 with port 5000 ends in
    // 002:5000.
    std::snprintf(id, sizeof id, "XPORT_127.000.000.%03d:%u", lastOctet, port);
    return id;
}
}  // namespace

TEST(XPortEnumerationTest, AddressAndRangeEntriesListEveryModule)
{
    // Three modules on 127.0.0.2 to .4 sharing one port, reached by one range entry, and one on
    // 127.0.0.1 reached by an address entry.
    ostrelsim::ModuleSettings first;
    first.address = "127.0.0.2";
    // This module runs only to learn a usable port, and is stopped before the group binds the same
    // address and port.
    ostrelsim::Module probe(first);
    probe.Start();
    const uint16_t port = probe.Port();
    probe.Stop();
    ostrelsim::ModuleGroup group;
    ostrelsim::ModuleSettings base;
    base.address = "127.0.0.2";
    base.port = port;
    group.AddOnAddresses(3, base);
    // Added after the three modules at index 0 to 2, so this one is group[3].
    group.Add(ostrelsim::ModuleSettings{});
    group.Start();
    const std::string range = "127.0.0.[2,4]:" + std::to_string(port);
    // Only the first address and the first range reach modules. The unanswered address, the
    // malformed one and the range that runs backwards must neither add a device nor make the
    // enumeration fail.
    ConfigureXPort({group[3].Endpoint(), "10.0.0.2", "not an address"}, {range, "127.0.0.[7,5]:1"});

    uint32_t count = 0;
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 4u);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(IdOf(i));
    // Sorting frees the test from the order of enumeration. The padded octet comes before the port
    // in the id, so the expected list ascends by octet whatever the ports are.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{XPortId(1, group[3].Port()), XPortId(2, port),
                                             XPortId(3, port), XPortId(4, port)}));
    uint32_t bus = 0;
    char id[KEL_MAX_UNIQUEID_SIZE];
    // Indexes run from 0 to 3 here, so 4 is the first one past the end.
    EXPECT_EQ(KEL_GetDeviceInfo(4, &bus, id), KEL_STATUS_INVALID_PARAMS);
    group.Stop();
}

TEST(XPortEnumerationTest, OpenTwiceGivesOneDeviceWithTwoOpens)
{
    ostrelsim::Module module{ostrelsim::ModuleSettings{}};
    module.Start();
    ConfigureXPort({module.Endpoint()});
    uint32_t count = 0;
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    KEL_HANDLE first = nullptr;
    KEL_HANDLE second = nullptr;
    ASSERT_EQ(KEL_OpenDevice(0, &first), KEL_STATUS_SUCCESS);
    // A new enumeration lists the open device again with its own link; opening it reaches the
    // same device.
    ASSERT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(KEL_OpenDevice(0, &second), KEL_STATUS_SUCCESS);
    EXPECT_EQ(first, second);
    // Two opens need two closes. The first close reports KEL_STATUS_FAILED because the device
    // stays open, which the successful init proves; the second one succeeds and makes the handle
    // invalid.
    EXPECT_EQ(KEL_CloseDevice(first), KEL_STATUS_FAILED);
    EXPECT_EQ(KEL_InitDevice(first), KEL_STATUS_SUCCESS);
    EXPECT_EQ(KEL_CloseDevice(first), KEL_STATUS_SUCCESS);
    EXPECT_EQ(KEL_InitDevice(first), KEL_STATUS_INVALID_HANDLE);
    // Closed, it can be opened again.
    ASSERT_EQ(KEL_OpenDevice(0, &first), KEL_STATUS_SUCCESS);
    EXPECT_EQ(KEL_CloseDevice(first), KEL_STATUS_SUCCESS);
    module.Stop();
}

TEST(XPortEnumerationTest, SwitchedOffOrSilentModulesAreNotListed)
{
    ostrelsim::Module module{ostrelsim::ModuleSettings{}};
    module.Start();
    // Starts at 77 so that the zero below shows that the count is written even when no device is
    // found.
    uint32_t count = 77;
    ConfigureXPort({module.Endpoint()});
    // The value is case-sensitive: "on" leaves the bus off although the module would answer.
    KEL_SetStringValue("System", "XPort", "on");
    EXPECT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_NO_DEVICES);
    EXPECT_EQ(count, 0u);
    KEL_SetStringValue("System", "XPort", "ON");
    // The bus is on again here, so the silence alone must keep the module off the list.
    module.SetSilent(true);
    EXPECT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_NO_DEVICES);
    module.SetSilent(false);
    // A module that answers only the last probe is listed.
    ostrelsim::FaultSettings faults;
    // One lost probe must not hide a module, so the enumeration has to send more than one.
    faults.dropFirstProbes = 1;
    module.SetFaults(faults);
    EXPECT_EQ(KEL_EnumerateDevices(&count), KEL_STATUS_SUCCESS);
    EXPECT_EQ(count, 1u);
    module.Stop();
}
