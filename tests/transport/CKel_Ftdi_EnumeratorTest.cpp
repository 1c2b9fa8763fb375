#include <gtest/gtest.h>

#include "CFakeProvider.h"
#include "CKelCfg.h"
#include "CKel_Ftdi_Enumerator.h"

namespace {

TEST(FtdiEnumeratorTest, FindsNothingYetAndLeavesTheCountUnwritten)
{
    CKelCfg cfg;
    cfg.SetString("System", "FTDI", "ON");
    CKel_Ftdi_Enumerator enumerator;
    uint32_t count = 77;
    EXPECT_EQ(enumerator.Enumerate(count, cfg), KEL_STATUS_NO_DEVICES);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(enumerator.FoundCount(), 0u);
}

TEST(FtdiEnumeratorTest, AssignUniqueIdAcceptsOnlyItsOwnLink)
{
    CKel_Ftdi_Enumerator enumerator;
    CFakeProvider xport(KEL_BUS_XPORT);
    CFakeProvider ftdi(KEL_BUS_FTDI);
    EXPECT_EQ(enumerator.AssignUniqueId(xport), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(enumerator.AssignUniqueId(ftdi), KEL_STATUS_FAILED);
    EXPECT_FALSE(ftdi.IdValid());
}

}  // namespace
