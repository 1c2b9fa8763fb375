/*
 * Checks how bytes waiting in the chip are divided into the packets of a USB read. Bytes are
 * pushed, optionally with a cut; Plan then tells whether a read of a given length can be answered
 * now and how large the answer is, and WritePackets fills memory sized from that layout and takes
 * the bytes out. StrippedPackets leaves the payload, which is compared with what was pushed.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ChipTransmitBuffer.h"
#include "UsbIpTestClient.h"

namespace simtest {
namespace {

using ostrelsim::ChipTransmitBuffer;

struct LayoutCase {
    const char* name;
    std::size_t buffered;    // bytes waiting
    std::size_t cutAfter;    // 0: no cut
    std::size_t readLength;
    bool latencyOver;
    bool ready;
    std::size_t dataBytes;
    std::size_t totalBytes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ChipTransmitBufferTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ChipTransmitBufferTest, PlansTheReadAndWritesItsPackets)
{
    const LayoutCase& c = GetParam();
    ChipTransmitBuffer buffer;
    std::vector<uint8_t> bytes(c.buffered);
    // The longest row has 206 bytes, so no value repeats and a lost or misplaced byte shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(buffer.Push(bytes.data(), bytes.size(), c.cutAfter));
    const ChipTransmitBuffer::Layout layout = buffer.Plan(c.readLength, c.latencyOver);
    ASSERT_EQ(layout.ready, c.ready);
    // Without an answer there are no packets, so the two byte counts in such a row are not
    // compared.
    if (!c.ready)
        return;
    EXPECT_EQ(layout.dataBytes, c.dataBytes);
    EXPECT_EQ(layout.totalBytes, c.totalBytes);

    std::vector<uint8_t> read(layout.totalBytes);
    buffer.WritePackets(layout, read.data());
    const Bytes data = StrippedPackets(read);
    EXPECT_EQ(data, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.dataBytes)));
    EXPECT_EQ(buffer.Size(), c.buffered - c.dataBytes);
}

// A packet has up to 64 bytes, 2 of status and 62 of data. So 206 bytes make three full packets
// and one of 22, 214 in all, and a read of 100 takes 64 + 36 bytes with 62 + 34 of data. Before
// the latency is over, an answer needs a cut, enough data to fill the read, or a read too short
// for a packet. When the data ends with a full packet and the read has room left, a status-only
// packet follows: 62 bytes become 64 + 2.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ChipTransmitBufferTest,
    ::testing::Values(LayoutCase{"NothingWaitsForTheLatency", 0, 0, 4096, false, false, 0, 0},
                      LayoutCase{"NothingAfterTheLatencyIsStatusOnly", 0, 0, 4096, true, true, 0, 2},
                      LayoutCase{"FewBytesWaitForTheLatency", 20, 0, 4096, false, false, 0, 0},
                      LayoutCase{"FewBytesAfterTheLatencyInAShortPacket", 20, 0, 4096, true, true, 20, 22},
                      LayoutCase{"OneFullPacketStillWaitsForItsEnd", 62, 0, 4096, false, false, 0, 0},
                      LayoutCase{"OneFullPacketThenStatusOnly", 62, 0, 4096, true, true, 62, 66},
                      LayoutCase{"AFullReadGoesAtOnce", 206, 0, 64, false, true, 62, 64},
                      LayoutCase{"FullPacketsAndTheirShortTail", 206, 0, 4096, true, true, 206, 214},
                      LayoutCase{"AReadNotAMultipleOf64EndsWithAFittingPacket", 200, 0, 100, false, true, 96, 100},
                      LayoutCase{"AReadTooSmallForAPacket", 10, 0, 1, false, true, 0, 0},
                      LayoutCase{"ACutEndsTheReadAtOnce", 26, 5, 4096, false, true, 5, 7},
                      LayoutCase{"ACutAfterOneFullPacket", 100, 62, 4096, false, true, 62, 66},
                      LayoutCase{"ACutBeyondAFullRead", 206, 100, 64, false, true, 62, 64}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

TEST(ChipTransmitBufferWrapTest, BytesWrapAroundTheRingAndOverflowIsRefused)
{
    ChipTransmitBuffer buffer;
    std::vector<uint8_t> block(ChipTransmitBuffer::kCapacity - 10, 0xAA);
    ASSERT_TRUE(buffer.Push(block.data(), block.size()));
    // Only 10 bytes are free. The refused push must store nothing, or the size check below would
    // be off.
    EXPECT_FALSE(buffer.Push(block.data(), 11));
    std::vector<uint8_t> out(ChipTransmitBuffer::kCapacity + 1024);
    const ChipTransmitBuffer::Layout drained = buffer.Plan(out.size(), true);
    buffer.WritePackets(drained, out.data());
    EXPECT_EQ(buffer.Size(), block.size() - drained.dataBytes);
    const std::vector<uint8_t> wrapped{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // In a ring of kCapacity bytes these 20 start 10 before its end, so they continue at its
    // beginning.
    ASSERT_TRUE(buffer.Push(wrapped.data(), wrapped.size()));
    const ChipTransmitBuffer::Layout rest = buffer.Plan(out.size(), true);
    buffer.WritePackets(rest, out.data());
    ASSERT_EQ(buffer.Size(), 0u);
    const Bytes data = StrippedPackets(Bytes(out.begin(), out.begin() + static_cast<long>(rest.totalBytes)));
    ASSERT_EQ(data.size(), block.size() - drained.dataBytes + wrapped.size());
    EXPECT_EQ(std::vector<uint8_t>(data.end() - 20, data.end()), wrapped);
    // Bytes left from the first block must come out ahead of the new ones.
    EXPECT_EQ(data.front(), 0xAA);
}

} // namespace
} // namespace simtest
