/*
 * Checks the reading side of the USB transport, from cutting status bytes out of a raw read to a
 * running reader thread, and two refusals and an empty write on the writing side. Delivered is the
 * sink: its Add is the callback, and the object itself travels as the context pointer. The packet
 * tests call DeliverPackets directly, while the threaded test must open, start, see the reads at
 * the fake server, and only then queue data and wait for the event.
 */
#include "CUf_Reader.h"

#include <gtest/gtest.h>

#include <mutex>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "CUf_Writer.h"
#include "KelUsbStatus.h"
#include "UsbServerFixture.h"

namespace {

using Raw = std::vector<uint8_t>;

// What the reader handed on, one entry per call.
struct Delivered {
    std::mutex lock;
    std::vector<Raw> calls;
    // Zero never signals, because the size is already 1 at the first comparison. Set it before the
    // reader starts.
    size_t expected = 0;
    CKelEvent reached;  // set once `expected` calls came
    Delivered() { reached.Create(); }
    // Copies the bytes, so an entry stays valid whatever the reader does with its buffer
    // afterwards.
    static void Add(const uint8_t* data, int32_t length, void* context)
    {
        auto* self = static_cast<Delivered*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->calls.emplace_back(data, data + length);
        if (self->calls.size() == self->expected)
            self->reached.Set();
    }
};

struct PacketCase {
    uint32_t readLength;
    std::vector<uint32_t> callLengths;
};

void PrintTo(const PacketCase& c, std::ostream* os)
{
    *os << c.readLength << "Bytes";
}

class PacketStrippingTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(PacketStrippingTest, HandsOnEachPacketWithoutItsStatusBytes)
{
    const PacketCase c = GetParam();
    Raw read(c.readLength);
    // Each byte holds its own offset, so the first byte of a piece tells where it was cut: piece 1
    // must start with 64 + 2 = 66.
    std::iota(read.begin(), read.end(), uint8_t{0});
    Delivered delivered;
    CUf_Reader::DeliverPackets(read.data(), c.readLength, &Delivered::Add, &delivered);
    // Fatal on a mismatch, since the loop indexes the calls by the expected count.
    ASSERT_EQ(delivered.calls.size(), c.callLengths.size());
    for (size_t i = 0; i < c.callLengths.size(); ++i) {
        ASSERT_EQ(delivered.calls[i].size(), c.callLengths[i]);
        // Each piece starts after the 2 status bytes of its 64-byte packet.
        EXPECT_EQ(delivered.calls[i][0], static_cast<uint8_t>(64 * i + 2));
    }
}

// A packet with status bytes only makes no call: 130 is 64 + 64 + 2 and gives two pieces, 2 gives
// none. A short last packet still loses its two bytes: 100 is 64 + 36 and gives 62 and 34.
INSTANTIATE_TEST_SUITE_P(Reads, PacketStrippingTest,
                         ::testing::Values(PacketCase{64, {62}}, PacketCase{130, {62, 62}},
                                           PacketCase{2, {}}, PacketCase{3, {1}},
                                           PacketCase{0, {}}, PacketCase{100, {62, 34}}),
                         [](const ::testing::TestParamInfo<PacketCase>& param) {
                             // GoogleTest needs unique test names, so each read length may appear
                             // only once in the list.
                             return std::to_string(param.param.readLength) + "Bytes";
                         });

TEST(UsbPipeDirectionTest, PipesRefuseTheWrongDirection)
{
    // Bit 7 of an endpoint address marks the IN direction: 0x02 is an OUT endpoint, 0x81 an IN
    // endpoint.
    CUf_Reader reader(0x02);
    EXPECT_EQ(reader.Open("unused"), KEL_STATUS_PIPE_DIRECTION);
    CUf_Writer writer(0x81);
    EXPECT_EQ(writer.Bind("unused"), KEL_STATUS_PIPE_DIRECTION);
}

TEST(UsbReaderStateTest, StartThreadNeedsAnOpenedReader)
{
    CUf_Reader reader;
    EXPECT_EQ(reader.StartThread(), KEL_STATUS_READER_NOT_OPEN);
    EXPECT_EQ(reader.StopThread(), KEL_STATUS_READER_NOT_OPEN);
    EXPECT_EQ(reader.BufferCount(), 10u);
}

class UsbReaderTest : public UsbServerTest {};

TEST_F(UsbReaderTest, KeepsTenReadsOutstandingAndStripsStatusBytes)
{
    CUf_Reader reader;
    Delivered delivered;
    delivered.expected = 2;
    reader.SetCallback(&Delivered::Add, &delivered);
    reader.SetBufferSize(800);
    ASSERT_EQ(reader.Open(OnlyPath().c_str()), 0u);
    ASSERT_EQ(reader.StartThread(), 0u);
    EXPECT_EQ(reader.StartThread(), KEL_STATUS_READER_RUNNING);
    // Reads reach the server asynchronously, so the test polls for them. The filter leaves out
    // transfers on other endpoints.
    ASSERT_TRUE(server.WaitFor([](const auto& seen) {
        size_t reads = 0;
        for (const auto& s : seen.submits)
            reads += s.in && s.endpoint == 1 ? 1 : 0;
        return reads >= 10;
    }));
    Raw read(130, 0x41);
    // The status pairs sit at offsets 0, 64 and 128. Their values differ from the 0x41 payload, so
    // one that slipped through would show in the comparison.
    read[0] = read[64] = read[128] = 0x01;
    read[1] = read[65] = read[129] = 0x60;
    server.QueueIn(read);
    ASSERT_EQ(delivered.reached.Wait(10000), EKelWait::First);
    EXPECT_EQ(reader.StopThread(), 0u);
    {
        std::lock_guard<std::mutex> guard(delivered.lock);
        EXPECT_EQ(delivered.calls, (std::vector<Raw>{Raw(62, 0x41), Raw(62, 0x41)}));
    }
    // Restarts after a stop, any number of times.
    EXPECT_EQ(reader.StartThread(), 0u);
    // The thread is running again here, so Close has to cope with that without a StopThread before
    // it.
    EXPECT_EQ(reader.Close(), 0u);
    EXPECT_EQ(reader.StartThread(), KEL_STATUS_READER_NOT_OPEN);
}

TEST_F(UsbReaderTest, AWriteOfNoBytesSendsNothing)
{
    CUf_Writer writer;
    ASSERT_EQ(writer.Bind(OnlyPath().c_str()), 0u);
    // Taken after Bind, so that submits made by binding do not count.
    const size_t before = server.State().submits.size();
    uint32_t length = 0;
    EXPECT_EQ(writer.Write(nullptr, length), 0u);
    const uint8_t frame[] = {0x5A, 1, 0, 14};
    length = sizeof frame;
    ASSERT_EQ(writer.Write(frame, length), 0u);
    EXPECT_EQ(length, sizeof frame);
    const auto submits = server.State().submits;
    // One more submit for two writes: the empty one never reached the server.
    ASSERT_EQ(submits.size(), before + 1);
    EXPECT_EQ(submits.back().length, sizeof frame);
}

}  // namespace
