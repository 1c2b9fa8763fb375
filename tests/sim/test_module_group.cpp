/*
 * Checks how simulated modules are configured, started and reached: in groups, singly, from
 * command-line options and as a separate program. The module tests start their modules inside the
 * test process and then exchange frames through SimClient. The command-line tests go through Parse
 * and compare settings or endpoints without starting anything. The last test forks the built
 * program, learns its port from its output and ends it with a signal.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "SimClient.h"
#include "ostrelsim/CommandLine.h"
#include "ostrelsim/KelCfgText.h"
#include "ostrelsim/ModuleGroup.h"

namespace simtest {
namespace {

using namespace ostrelsim;

// Opens a connection of its own for each call. A reply without records gives an empty string, so
// the caller's comparison fails instead of indexing an empty list.
std::string SystemString(const std::string& address, uint16_t port)
{
    SimClient client(address, port);
    const Reply reply = client.Exchange(10, {{0x05, Text("#1#")}});
    return reply.records.empty() ? "" : AsText(reply.records[0].payload);
}

TEST(ModuleGroupTest, ModulesOnConsecutiveAddressesAnswerEachForItself)
{
    ModuleGroup group;
    group.AddOnAddresses(3, {});
    group.Start();
    ASSERT_EQ(group.Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string address = "127.0.0." + std::to_string(i + 1);
        EXPECT_EQ(group[i].Address(), address);
        EXPECT_EQ(SystemString(address, group[i].Port()), "#Ostrel-Sim;V1.20;SIM-0001-" + std::to_string(i + 1) + "#");
    }
}

TEST(ModuleGroupTest, ModulesOnConsecutivePorts)
{
    // Another program may hold a port of the run; try a few bases.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ModuleGroup probe;
        probe.Add({});
        probe.Start();
        ModuleSettings base;
        // The port just above the one the probe got becomes the base: 45000 leads to 45001, 45002
        // and 45003. From 60000 up the base is 40000 + attempt instead, which keeps the run well
        // below the limit of 65535.
        base.port = static_cast<uint16_t>(probe[0].Port() < 60000 ? probe[0].Port() + 1 : 40000 + attempt);
        probe.Stop();
        ModuleGroup group;
        group.AddOnPorts(3, base);
        try {
            group.Start();
        } catch (const std::system_error&) {
            // Only a system error, such as a port in use, leads to another attempt; a different
            // exception fails the test.
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(group[i].Port(), base.port + i);
            SimClient client("127.0.0.1", group[i].Port());
            client.Send(ProbeFrame(1));
            EXPECT_TRUE(client.Receive());
        }
        // The first base that starts ends the test, so FAIL is reached only after 20 attempts
        // without one.
        return;
    }
    FAIL() << "no three consecutive free ports found";
}

TEST(ModuleTest, RestartedModuleComesBackOnItsPort)
{
    Module module{{}};
    module.Start();
    const uint16_t port = module.Port();
    module.Stop();
    EXPECT_FALSE(module.IsRunning());
    module.Start();
    EXPECT_EQ(module.Port(), port);
    SimClient client("127.0.0.1", port);
    // An exchange shows that the restarted module really answers on the port and does not merely
    // report it.
    EXPECT_EQ(client.Exchange(10, {{0x44, {}}}).sequence, 10);
}

TEST(ModuleTest, OnlyLoopbackAddressesUnlessAllowed)
{
    // localhost and ::1 also mean loopback, yet both must be refused.
    for (const char* address : {"10.1.2.3", "0.0.0.0", "localhost", "::1"}) {
        ModuleSettings settings;
        settings.address = address;
        Module module{settings};
        EXPECT_THROW(module.Start(), std::invalid_argument) << address;
    }
}

TEST(KelCfgTextTest, PointsTheLibraryAtTheModules)
{
    EXPECT_EQ(KelCfgText({"127.0.0.1:10001", "127.0.0.2:10001"}, 100, 1),
              "[System]\nXPort=ON\n\n[XPort]\nAddress1=127.0.0.1:10001\nAddress2=127.0.0.2:10001\n"
              "EnumTimeout=100\nEnumRetry=1\n");
}

CommandLine Parse(std::vector<const char*> args)
{
    // The program name takes index 0, as in a real argument list, so the options start at index 1.
    args.insert(args.begin(), "ostrel-sim");
    return CommandLine::Parse(static_cast<int>(args.size()), args.data());
}

std::vector<std::string> Endpoints(const CommandLine& line)
{
    ModuleGroup group;
    // The modules are added but not started, so fixed ports such as 5000 need not be free on the
    // machine.
    line.AddModulesTo(group);
    return group.Endpoints();
}

TEST(CommandLineTest, XportCountAndSpread)
{
    EXPECT_EQ(Endpoints(Parse({})), (std::vector<std::string>{"127.0.0.1:10001"}));
    EXPECT_EQ(Endpoints(Parse({"--xport", "127.0.0.1:5000", "--count", "3"})),
              (std::vector<std::string>{"127.0.0.1:5000", "127.0.0.1:5001", "127.0.0.1:5002"}));
    // The count applies to each --xport, so 2 * 2 = 4 endpoints result; --by-address raises the
    // last part of the address and keeps the port.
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
    // --delay gives only a time, and the share of delayed replies then becomes 1.0.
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
    // The cases include an unknown option, a missing value, a missing port, a port above 65535, a
    // share above 1, a negative count and a word for a number. 0x100 is refused where 0x10 passes
    // in the test above.
    const std::vector<std::vector<const char*>> bad{
        {"--bogus"}, {"--xport"}, {"--xport", "127.0.0.1"}, {"--xport", "127.0.0.1:70000"},
        {"--drop", "1.5"}, {"--probes", "-1"}, {"--count", "x"}, {"--faulty-probe", "3:0x100"}};
    for (const auto& args : bad)
        EXPECT_THROW(Parse(args), std::invalid_argument) << args[0];
}

TEST(ProgramTest, RunsUntilSigtermAndPrintsItsModules)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(OSTREL_SIM_PATH, OSTREL_SIM_PATH, "--xport", "127.0.0.1:0", "--print-cfg", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit ends the child without running the exit handlers or
        // flushing the buffers it copied from the test process.
        _exit(127);
    }
    // While the parent held the write end, fgets would never see the end of the stream if the
    // program died early.
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "module 1: 127.0.0.1:%u", &port), 1) << line;
    std::string rest;
    // The program keeps its output open while it runs, so reading stops at the last configuration
    // line instead of waiting for the end.
    while (fgets(line, sizeof line, stream) != nullptr && std::string(line) != "EnumRetry=1\n")
        rest += line;
    EXPECT_NE(rest.find("Address1=127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos) << rest;

    SimClient client("127.0.0.1", static_cast<uint16_t>(port));
    client.Send(ProbeFrame(0));
    EXPECT_TRUE(client.Receive());

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A normal exit shows that the program handled SIGTERM, whose default action would have killed
    // it.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(stream);
}

} // namespace
} // namespace simtest
