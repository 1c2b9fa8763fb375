/*
 * Turns lists of options into CommandLine objects and checks what comes of them: network modules,
 * device and fault settings, USB/IP servers with their devices, or a refusal. Endpoints adds the
 * modules to a real group and reads the addresses back, so their spread is checked where it is
 * applied. Without options there is one module at a default address; naming a USB/IP server takes
 * that default away.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ostrelsim/CommandLine.h"
#include "ostrelsim/ModuleGroup.h"

namespace simtest {
namespace {

using namespace ostrelsim;

CommandLine Parse(std::vector<const char*> args)
{
    // The arguments are passed as main gets them, so the program name has to come first, ahead of
    // the options.
    args.insert(args.begin(), "ostrel-sim");
    return CommandLine::Parse(static_cast<int>(args.size()), args.data());
}

std::vector<std::string> Endpoints(const CommandLine& line)
{
    ModuleGroup group;
    line.AddModulesTo(group);
    return group.Endpoints();
}

TEST(CommandLineTest, XportCountAndSpread)
{
    EXPECT_EQ(Endpoints(Parse({})), (std::vector<std::string>{"127.0.0.1:10001"}));
    // The count applies to each address given: the port rises by one per module, or with
    // --by-address the last number of the address does and the port stays.
    EXPECT_EQ(Endpoints(Parse({"--xport", "127.0.0.1:5000", "--count", "3"})),
              (std::vector<std::string>{"127.0.0.1:5000", "127.0.0.1:5001", "127.0.0.1:5002"}));
    EXPECT_EQ(Endpoints(Parse({"--xport", "127.0.0.5:5000", "--xport", "127.0.0.1:6000", "--count", "2", "--by-address"})),
              (std::vector<std::string>{"127.0.0.5:5000", "127.0.0.6:5000", "127.0.0.1:6000", "127.0.0.2:6000"}));
}

TEST(CommandLineTest, DeviceAndFaultOptions)
{
    const CommandLine line = Parse({"--probes", "24", "--faulty-probe", "3:0x10", "--drop", "0.25", "--delay", "40",
                                    "--garbage", "0.5:8", "--silent-after", "100:2000", "--drop-probes", "2",
                                    "--immediate", "--no-try-echo", "--seed", "99"});
    EXPECT_EQ(line.base.device.probeCount, 24u);
    EXPECT_EQ(line.base.device.faultyProbe, 3u);
    EXPECT_EQ(line.base.device.sampleTiming, SampleTiming::Immediate);
    EXPECT_FALSE(line.base.device.echoTryIndex);
    // Shares such as 0.25 and 0.5 are exact in binary, so they can be compared for equality. A
    // delay given without a share gets the share 1.0.
    EXPECT_EQ(line.base.faults.dropShare, 0.25);
    EXPECT_EQ(line.base.faults.delayMs, 40u);
    EXPECT_EQ(line.base.faults.delayShare, 1.0);
    EXPECT_EQ(line.base.faults.garbageShare, 0.5);
    EXPECT_EQ(line.base.faults.garbageMaxLength, 8u);
    EXPECT_EQ(line.base.faults.silentAfterReplies, 100u);
    EXPECT_EQ(line.base.faults.silentForMs, 2000u);
    EXPECT_EQ(line.base.faults.dropFirstProbes, 2u);
    EXPECT_EQ(line.base.faults.seed, 99u);
}

TEST(CommandLineTest, UsbIpServersWithNumberedSerials)
{
    // --count puts two devices on each server, and --no-serial 2 takes the serial from the second
    // device of each.
    const CommandLine line = Parse({"--usbip", "127.0.0.1:3240", "--usbip", "127.0.0.1:0", "--count", "2",
                                    "--no-serial", "2", "--usb-serial", "FT0099", "--static-test"});
    EXPECT_TRUE(line.xports.empty());  // no module unless asked for, once there is a server
    const std::vector<UsbIpServerSettings> servers = line.UsbIpServers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].port, 3240);
    EXPECT_EQ(servers[1].port, 0);
    std::vector<std::string> serials;
    for (const auto& server : servers) {
        ASSERT_EQ(server.devices.size(), 2u);
        EXPECT_TRUE(server.devices[0].hasSerial);
        EXPECT_FALSE(server.devices[1].hasSerial);
        EXPECT_TRUE(server.devices[1].device.staticTestMode);
        for (const auto& device : server.devices)
            serials.push_back(device.serial);
    }
    // Numbering runs on from one server to the next and keeps its width, 0099 to 0100. Devices
    // without a serial use up a number too. A serial that does not end in digits gets a suffix
    // instead.
    EXPECT_EQ(serials, (std::vector<std::string>{"FT0099", "FT0100", "FT0101", "FT0102"}));
    EXPECT_EQ(Parse({"--usbip", "127.0.0.1:0", "--count", "2", "--usb-serial", "ABC"}).UsbIpServers()[0].devices[1].serial,
              "ABC-2");
    EXPECT_EQ(Parse({}).usbGuid, kDefaultFtdiGuid);
}

TEST(CommandLineTest, BadOptionsAreRefused)
{
    // Each row breaks one rule, such as a port above 65535, a share above 1, a fault value above
    // one byte or a device number below 1. The GUIDs in turn lack a digit, lack the braces, have a
    // '+' for a hyphen and end in letters that are not hexadecimal.
    const std::vector<std::vector<const char*>> bad{
        {"--bogus"}, {"--xport"}, {"--xport", "127.0.0.1"}, {"--xport", "127.0.0.1:70000"},
        {"--drop", "1.5"}, {"--probes", "-1"}, {"--count", "x"}, {"--faulty-probe", "3:0x100"},
        {"--usbip", "127.0.0.1"}, {"--no-serial", "0"}, {"--usb-serial", ""},
        {"--usb-guid", "{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D1}"}, {"--usb-guid", "6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11"},
        {"--usb-guid", "{6E7B1D60+3F2A-4C1E-9B0D-2A5F8C7E4D11}"}, {"--usb-guid", "{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4DXY}"}};
    for (const auto& args : bad)
        EXPECT_THROW(Parse(args), std::invalid_argument) << args[0];
}

} // namespace
} // namespace simtest
