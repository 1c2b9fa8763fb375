/*
 * Checks that a module can be stopped and started again, and which addresses it accepts.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "SimClient.h"
#include "ostrelsim/Module.h"

namespace simtest {
namespace {

using namespace ostrelsim;

TEST(ModuleTest, RestartedModuleComesBackOnItsPort)
{
    Module module{{}};
    module.Start();
    // Read while the module runs, to compare it after the restart: clients keep their address and
    // need no new lookup.
    const uint16_t port = module.Port();
    module.Stop();
    EXPECT_FALSE(module.IsRunning());
    module.Start();
    EXPECT_EQ(module.Port(), port);
    SimClient client("127.0.0.1", port);
    EXPECT_EQ(client.Exchange(10, {{0x44, {}}}).sequence, 10);
}

TEST(ModuleTest, OnlyLoopbackAddressesUnlessAllowed) { ExpectOnlyLoopbackAddresses<Module, ModuleSettings>(); }

} // namespace
} // namespace simtest
