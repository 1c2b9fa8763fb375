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

TEST(CommandLineTest, BadOptionsAreRefused)
{
    const std::vector<std::vector<const char*>> bad{
        {"--bogus"}, {"--xport"}, {"--xport", "127.0.0.1"}, {"--xport", "127.0.0.1:70000"},
        {"--drop", "1.5"}, {"--probes", "-1"}, {"--count", "x"}, {"--faulty-probe", "3:0x100"}};
    for (const auto& args : bad)
        EXPECT_THROW(Parse(args), std::invalid_argument) << args[0];
}

} // namespace
} // namespace simtest
