/*
 * Compares generated configuration texts with the exact expected strings, including section order,
 * blank lines and line ends.
 */
#include <gtest/gtest.h>

#include "ostrelsim/KelCfgText.h"

namespace simtest {
namespace {

using namespace ostrelsim;

TEST(KelCfgTextTest, PointsTheLibraryAtTheModules)
{
    EXPECT_EQ(KelCfgText({"127.0.0.1:10001", "127.0.0.2:10001"}, 100, 1),
              "[System]\nXPort=ON\n\n[XPort]\nAddress1=127.0.0.1:10001\nAddress2=127.0.0.2:10001\n"
              "EnumTimeout=100\nEnumRetry=1\n");
}

// A link appears under [System] and gets its own section only if it has entries; both sections
// receive the same timeout and retry count.
TEST(KelCfgTextTest, BothLinksAndTheUsbDriverSettings)
{
    EXPECT_EQ(KelCfgText({"127.0.0.1:10001"}, {kDefaultFtdiGuid}, 50, 0),
              "[System]\nXPort=ON\nFTDI=ON\n\n[XPort]\nAddress1=127.0.0.1:10001\nEnumTimeout=50\nEnumRetry=0\n\n"
              "[FTDI]\nGuid1={6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}\nEnumTimeout=50\nEnumRetry=0\n");
    EXPECT_EQ(KelCfgText({}, {kDefaultFtdiGuid}, 100, 1),
              "[System]\nFTDI=ON\n\n[FTDI]\nGuid1={6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}\nEnumTimeout=100\nEnumRetry=1\n");
    // The driver text uses the GUID as its section name and numbers servers from 1.
    EXPECT_EQ(UsbDriverCfgText(kDefaultFtdiGuid, {"127.0.0.1:3240", "127.0.0.1:3241"}),
              "[{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}]\nServer1=127.0.0.1:3240\nServer2=127.0.0.1:3241\n");
}

} // namespace
} // namespace simtest
