// Wire lines: the frame's header and record headers decoded, the first bytes shown, and nothing
// read beyond the bytes handed in, whatever the frame claims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelTraceFrame.h"

namespace {

// The example request: sequence number 10, channel 0x38 with block A, channel 0x40 with B.
const std::vector<uint8_t> kExampleRequest = {0x5A, 0x02, 0x00, 0x16, 0x00, 0x00, 0x00, 0x0A,
                                              0x38, 0x00, 0x00, 0x01, 0x00, 0x14, 0x40, 0x00,
                                              0x00, 0x01, 0x00, 0x15, 'A',  'B'};

// The text after the line's columns.
std::string Describe(const std::vector<uint8_t>& frame, const char* direction = "tx")
{
    CKelTraceLine line(EKelTraceLevel::Wire, EKelTraceThread::Exchange, nullptr, 0);
    KelTraceFrame::Describe(line, direction, frame.data(), static_cast<uint32_t>(frame.size()));
    const std::string text(line.Text(), line.Length());
    const std::string columns = "0.000 exchange - wire ";
    EXPECT_EQ(text.substr(0, columns.size()), columns);
    return text.substr(columns.size());
}

}  // namespace

TEST(KelTraceFrameTest, DecodesTheExampleRequest)
{
    EXPECT_EQ(Describe(kExampleRequest),
              "tx seq 10 try 0 echo 0 length 22 records 2 [0x38 1@20] [0x40 1@21] bytes 22: "
              "5A 02 00 16 00 00 00 0A 38 00 00 01 00 14 40 00 00 01 00 15 41 42\n");
}

TEST(KelTraceFrameTest, ShowsTheFirst256BytesOfALongFrame)
{
    std::vector<uint8_t> frame(800, 0x11);
    frame[0] = 0x5A;
    frame[1] = 0;
    const std::string text = Describe(frame, "rx");
    EXPECT_EQ(text.find("rx seq 4369 try 17 echo 17 length 4369 records 0 bytes 800: 5A 00 11"), 0u)
        << text;
    // 256 bytes of two digits each, 255 spaces between them, then the mark of the rest.
    const size_t hexAt = text.find(": ") + 2;
    EXPECT_EQ(text.substr(hexAt + 256 * 3 - 1), " ...\n");
}

TEST(KelTraceFrameTest, RecordHeadersAreReadOnlyWhereTheBytesAre)
{
    // The header claims 255 records; the bytes hold one and a half record headers.
    const std::vector<uint8_t> frame = {0x5A, 0xFF, 0x03, 0x20, 0x01, 0x02, 0x00, 0x0B,
                                        0x40, 0x00, 0x00, 0x04, 0x00, 0x14, 0x41, 0x00};
    EXPECT_EQ(Describe(frame),
              "tx seq 11 try 2 echo 1 length 800 records 255 [0x40 4@20] bytes 16: "
              "5A FF 03 20 01 02 00 0B 40 00 00 04 00 14 41 00\n");
}

TEST(KelTraceFrameTest, AFrameShorterThanItsHeaderShowsItsBytesAlone)
{
    EXPECT_EQ(Describe({0x5A, 0x01, 0x00}), "tx bytes 3: 5A 01 00\n");
    EXPECT_EQ(Describe({}), "tx bytes 0: \n");
}
