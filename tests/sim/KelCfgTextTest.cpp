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

} // namespace
} // namespace simtest
