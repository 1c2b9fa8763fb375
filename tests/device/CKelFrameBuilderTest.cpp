/*
 * Checks how request frames are laid out and limited, and how their sequence numbers advance. The
 * builder is used in a fixed order: Begin sets the buffer and sequence, Fits is asked before each
 * Add, and Finish returns the total length.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KelFrame.h"
#include "CKelFrameBuilder.h"

TEST(CKelFrameBuilderTest, BuildsTheTwoRecordExampleByteForByte)
{
    uint8_t frame[64] = {};
    const uint8_t a = 0xA1;
    const uint8_t b = 0xB2;
    CKelFrameBuilder builder;
    builder.Begin(frame, sizeof frame, 10);
    ASSERT_TRUE(builder.Fits(1));
    builder.Add(0x38, &a, 1);
    ASSERT_TRUE(builder.Fits(1));
    builder.Add(0x40, &b, 1);
    // Two one-byte records give 8 + 2 * 6 + 2 = 22 bytes. All record headers come before the data,
    // so the first offset is 20 (0x14) and the second 21 (0x15).
    ASSERT_EQ(builder.Finish(), 22u);
    const std::vector<uint8_t> expected = {0x5A, 0x02, 0x00, 0x16, 0x00, 0x00, 0x00, 0x0A,
                                           0x38, 0x00, 0x00, 0x01, 0x00, 0x14,
                                           0x40, 0x00, 0x00, 0x01, 0x00, 0x15, 0xA1, 0xB2};
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 22), expected);
}

TEST(CKelFrameBuilderTest, FrameWithoutRecordsHasNoLength)
{
    uint8_t frame[16] = {};
    CKelFrameBuilder builder;
    builder.Begin(frame, sizeof frame, 10);
    EXPECT_EQ(builder.Finish(), 0u);
}

TEST(CKelFrameBuilderTest, FitsStopsAtTheCapacityAndAt255Records)
{
    uint8_t frame[8 + 6 + 4] = {};
    CKelFrameBuilder builder;
    builder.Begin(frame, sizeof frame, 10);
    EXPECT_TRUE(builder.Fits(4));
    EXPECT_FALSE(builder.Fits(5));
    // Added to the 14 header bytes in 32 bits, this size would wrap to 13 and seem to fit into 18.
    EXPECT_FALSE(builder.Fits(0xFFFFFFFFu));  // no wrap of the running length

    // Room for 300 empty records, so the count stops the loop's frame and not the capacity.
    std::vector<uint8_t> big(8 + 6 * 300, 0);
    builder.Begin(big.data(), static_cast<uint32_t>(big.size()), 10);
    for (int i = 0; i < 255; ++i) {
        ASSERT_TRUE(builder.Fits(0));
        builder.Add(static_cast<uint8_t>(i), nullptr, 0);
    }
    EXPECT_FALSE(builder.Fits(0));  // the record count is one byte
    EXPECT_EQ(builder.Finish(), 8u + 6u * 255u);
    EXPECT_EQ(big[1], 255);
}

TEST(CKelFrameBuilderTest, NoFrameGrowsBeyondTheLengthField)
{
    std::vector<uint8_t> frame(100000, 0);
    CKelFrameBuilder builder;
    builder.Begin(frame.data(), static_cast<uint32_t>(frame.size()), 10);
    // The buffer is larger than the two-byte length can express, so 65535 is the limit: 65521 data
    // bytes plus 14 reach it exactly.
    EXPECT_TRUE(builder.Fits(0xFFFF - 14));
    EXPECT_FALSE(builder.Fits(0xFFFF - 13));
}

TEST(FrameSequenceTest, RaisesAndSkipsBelowTen)
{
    struct Case {
        uint16_t current;
        uint16_t next;
    };
    // After 65535 the sequence returns to 10, not 0.
    const Case cases[] = {{0, 10}, {1, 10}, {9, 10}, {10, 11}, {65534, 65535}, {65535, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(KelFrame::NextSequence(c.current), c.next) << c.current;
}
