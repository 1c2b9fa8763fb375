/*
 * Runs several modules in one group, on consecutive loopback addresses or consecutive ports, and
 * checks that each one answers separately.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <system_error>

#include "SimClient.h"
#include "ostrelsim/ModuleGroup.h"

namespace simtest {
namespace {

using namespace ostrelsim;

std::string SystemString(const std::string& address, uint16_t port)
{
    SimClient client(address, port);
    const Reply reply = client.Exchange(10, {{0x05, Text("#1#")}});
    return reply.records.empty() ? "" : AsText(reply.records[0].payload);
}

// Module i listens on 127.0.0.(i + 1), and its serial number ends in the same number, so an answer
// from the wrong module would be noticed.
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
        // A first module is started only to learn a port that was free. If it got 51000, the run
        // tried is 51001 to 51003.
        ModuleGroup probe;
        probe.Add({});
        probe.Start();
        ModuleSettings base;
        // Ports from 60000 up are replaced by a base near 40000, which keeps the run of three
        // below the 16-bit limit. Adding the attempt number varies that base between tries.
        base.port = static_cast<uint16_t>(probe[0].Port() < 60000 ? probe[0].Port() + 1 : 40000 + attempt);
        probe.Stop();
        ModuleGroup group;
        group.AddOnPorts(3, base);
        try {
            group.Start();
        } catch (const std::system_error&) {
            // A port of the run could not be used, so the next attempt looks for another base.
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(group[i].Port(), base.port + i);
            SimClient client("127.0.0.1", group[i].Port());
            client.Send(ProbeFrame(1));
            EXPECT_TRUE(client.Receive());
        }
        return;
    }
    FAIL() << "no three consecutive free ports found";
}

} // namespace
} // namespace simtest
