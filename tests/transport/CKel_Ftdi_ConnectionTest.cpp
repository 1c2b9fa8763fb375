/*
 * Checks how the FTDI connection record reads its three sources, without a device: the device
 * path, the text of a class GUID and the raw USB descriptors. Each test fills a fresh record and
 * reads the parsed values back.
 */
#include "CKel_Ftdi_Connection.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The search for pid_ is case-sensitive, so PID_ is refused, and so is a path whose serial has no
// closing mark.
TEST(FtdiConnectionTest, ThePathSerialLiesBetweenTheMarksAfterPid)
{
    CKel_Ftdi_Connection record;
    ASSERT_EQ(record.SetPath("\\\\?\\usb#vid_0403&pid_6001#FT12AB34#{guid}"), KEL_STATUS_SUCCESS);
    EXPECT_EQ(record.PathSerial(), "FT12AB34");
    EXPECT_EQ(record.SetPath("\\\\?\\usb#vid_0403&PID_6001#FT12AB34#{guid}"),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(record.SetPath("\\\\?\\usb#vid_0403&pid_6001#FT12AB34"), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(record.SetPath(nullptr), KEL_STATUS_INVALID_PARAMS);
}

TEST(FtdiConnectionTest, AClassMustBeThirtyEightCharacters)
{
    CKel_Ftdi_Connection record;
    // One digit short, 37 characters in all; the refused text leaves the class all zero.
    EXPECT_EQ(record.SetClass("{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D1}"), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(record.Class(), SKelGuid{});
    ASSERT_EQ(record.SetClass("{6e7b1d60-3f2a-4c1e-9b0d-2a5f8c7e4d11}"), KEL_STATUS_SUCCESS);
    EXPECT_EQ(record.Class().data1, 0x6E7B1D60u);
    EXPECT_EQ(record.Class().data4[7], 0x11);
}

struct SerialCase {
    uint8_t bLength;
    bool hasSerial;
    const char* serial;
};

void PrintTo(const SerialCase& c, std::ostream* os)
{
    *os << "bLength" << static_cast<int>(c.bLength);
}

class FtdiSerialTest : public ::testing::TestWithParam<SerialCase> {};

// bLength counts the 2 header bytes, and each character takes 2 more: 8 gives 3 characters, and 7
// gives 2 because the odd byte is ignored. Below 2 there is no serial, while 2 and 3 give one that
// is present but empty. Only the low byte of a character is kept, so 'B' with high byte 0x01 still
// reads as B.
TEST_P(FtdiSerialTest, NarrowsTheStringDescriptor)
{
    const SerialCase c = GetParam();
    // Ids are little-endian: 0x03, 0x04 at offset 8 read as 0x0403. The bytes not listed are zero.
    const uint8_t device[18] = {18, 1, 0, 2, 0, 0, 0, 64, 0x03, 0x04, 0x01, 0x60, 0x00, 0x06};
    uint8_t text[256] = {c.bLength, 3, 'A', 0, 'B', 0x01, 'C', 0};
    CKel_Ftdi_Connection record;
    ASSERT_EQ(record.SetIds(device, text), KEL_STATUS_SUCCESS);
    EXPECT_EQ(record.VendorId(), 0x0403);
    EXPECT_EQ(record.ProductId(), 0x6001);
    EXPECT_EQ(record.Release(), 0x0600);
    EXPECT_EQ(record.HasDescriptorSerial(), c.hasSerial);
    EXPECT_EQ(record.DescriptorSerial(), c.serial);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FtdiSerialTest,
                         ::testing::Values(SerialCase{0, false, ""}, SerialCase{1, false, ""},
                                           SerialCase{2, true, ""}, SerialCase{3, true, ""},
                                           SerialCase{8, true, "ABC"}, SerialCase{7, true, "AB"}),
                         [](const ::testing::TestParamInfo<SerialCase>& param) {
                             return "bLength" + std::to_string(param.param.bLength);
                         });

}  // namespace
