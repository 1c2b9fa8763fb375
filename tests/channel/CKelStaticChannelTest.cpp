/*
 * Drives a static channel through its whole cycle: set up with an outgoing and an incoming size,
 * fed records as if replies had arrived, then read back and asked for its send block. The fixture
 * holds the caller's outgoing bytes, the channel that takes them in Setup, and a counter hooked to
 * the channel's notification. A parameterized suite built on that fixture checks how the record,
 * the incoming block and the caller's buffer limit a read. Two tests outside the fixture need a
 * channel that was never set up or has nothing in its outgoing block.
 */
#include <gtest/gtest.h>

#include "CKelStaticChannel.h"
#include "ChannelTestSupport.h"

namespace {

class StaticChannelTest : public ::testing::Test {
protected:
    // The counter's callback is registered while the members are constructed, so it is in place
    // before Setup runs. The incoming block holds 64 bytes.
    void SetUp() override { ASSERT_EQ(channel.Setup(16, outgoing.data(), 64), KEL_STATUS_SUCCESS); }

    std::vector<uint8_t> Read(uint32_t bufferSize)
    {
        std::vector<uint8_t> buffer(bufferSize);
        // Starts at a nonzero value so that a Read that leaves count alone shows up as 57005 bytes
        // instead of passing for an empty reply.
        uint32_t count = 0xDEAD;
        EXPECT_EQ(channel.Read(bufferSize, buffer.data(), count), KEL_STATUS_SUCCESS);
        buffer.resize(count);
        return buffer;
    }

    std::vector<uint8_t> outgoing = Pattern(16, 0x10);
    CKelStaticChannel channel{0x42};
    // Must follow channel, because its constructor registers its own address with the channel's
    // notification.
    FireCounter fired{channel};
};

TEST_F(StaticChannelTest, IsActiveFromSetupAndSendsItsCopy)
{
    EXPECT_EQ(channel.Type(), KEL_CHANNEL_STATIC);
    EXPECT_EQ(channel.Number(), 0x42u);
    EXPECT_TRUE(channel.IsActive());
    SendBlock block = TakeSendBlock(channel);
    ASSERT_EQ(block.status, KEL_STATUS_SUCCESS);
    EXPECT_EQ(block.bytes, outgoing);
    // A different address shows that the channel hands out its own buffer, not the caller's.
    EXPECT_NE(block.data, outgoing.data());
}

struct ReadCase {
    const char* name;
    uint32_t recordLength;
    uint32_t readSize;
    // The smallest of recordLength, readSize and the 64-byte incoming block: 80 and 100 give 64.
    uint32_t expectedCount;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class StaticReadTest : public StaticChannelTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(StaticReadTest, ReadsTheLatestBlockCutToBothSizes)
{
    const ReadCase& c = GetParam();
    const std::vector<uint8_t> record = Pattern(c.recordLength, 0x80);
    channel.OnRecord(record.data(), c.recordLength);
    EXPECT_EQ(fired.count, 1);
    EXPECT_EQ(Read(c.readSize), std::vector<uint8_t>(record.begin(), record.begin() + c.expectedCount));
    // Reading clears nothing.
    EXPECT_EQ(Read(c.readSize).size(), c.expectedCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, StaticReadTest,
                         ::testing::Values(ReadCase{"Whole", 64, 64, 64},
                                           ReadCase{"SmallCallerBuffer", 64, 10, 10},
                                           ReadCase{"LongRecordCut", 80, 64, 64},
                                           ReadCase{"LongRecordLargeBuffer", 80, 100, 64},
                                           ReadCase{"ShortRecord", 5, 64, 5}),
                         CaseName());

TEST_F(StaticChannelTest, NoBytesBeforeTheFirstReply)
{
    EXPECT_TRUE(Read(64).empty());
}

TEST_F(StaticChannelTest, EmptyRecordKeepsTheBlockAndDoesNotFire)
{
    const std::vector<uint8_t> record = Pattern(20, 1);
    channel.OnRecord(record.data(), 20);
    // The pointer stays valid here, so it is the length of 0 that makes the channel ignore the
    // record.
    channel.OnRecord(record.data(), 0);
    EXPECT_EQ(fired.count, 1);
    EXPECT_EQ(Read(64), record);
}

TEST_F(StaticChannelTest, FiresOncePerRecordAfterTheBlockIsInPlace)
{
    std::vector<uint8_t> seen;
    // Reads from inside the callback, while OnRecord is still running. Firing before the copy
    // would leave the previous record in seen.
    fired.onFire = [&] { seen = Read(64); };
    for (uint8_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> record = Pattern(30, i);
        channel.OnRecord(record.data(), 30);
        EXPECT_EQ(seen, record);
    }
    EXPECT_EQ(fired.count, 3);
    EXPECT_TRUE(channel.IsActive());
}

TEST_F(StaticChannelTest, CallerBlockIsReadAgainOnlyByRefresh)
{
    const SendBlock first = TakeSendBlock(channel);
    // Refresh takes no arguments yet picks up this byte later, so the channel keeps the caller's
    // pointer and that memory must stay alive.
    outgoing[0] = 0xEE;
    const SendBlock unchanged = TakeSendBlock(channel);
    EXPECT_EQ(unchanged.bytes, first.bytes);
    EXPECT_EQ(unchanged.data, first.data) << "an unchanged block must not be copied again";

    const std::vector<uint8_t> record = Pattern(8, 0);
    channel.OnRecord(record.data(), 8);
    ASSERT_EQ(channel.Refresh(), KEL_STATUS_SUCCESS);
    EXPECT_TRUE(Read(64).empty()) << "refresh forgets the last reply";
    EXPECT_EQ(TakeSendBlock(channel).bytes, outgoing);
}

TEST_F(StaticChannelTest, SetupAgainReplacesBothBlocksAndKeepsTheNotification)
{
    const std::vector<uint8_t> record = Pattern(64, 0);
    channel.OnRecord(record.data(), 64);
    const std::vector<uint8_t> other = Pattern(4, 0x70);
    ASSERT_EQ(channel.Setup(4, other.data(), 8), KEL_STATUS_SUCCESS);
    EXPECT_TRUE(Read(64).empty());
    EXPECT_EQ(TakeSendBlock(channel).bytes, other);
    channel.OnRecord(record.data(), 64);
    // The second Setup shrank the incoming block from 64 to 8 bytes, so the same record is now cut
    // to 8.
    EXPECT_EQ(Read(64), std::vector<uint8_t>(record.begin(), record.begin() + 8));
    EXPECT_EQ(fired.count, 2);
}

TEST(StaticChannelSetupTest, EmptyOutgoingBlockIsSentAsAnEmptyRecord)
{
    CKelStaticChannel channel(0x40);
    const uint8_t caller = 0;
    ASSERT_EQ(channel.Setup(0, &caller, 4), KEL_STATUS_SUCCESS);
    // The second cycle shows that taking an empty block does not use it up.
    for (int cycle = 0; cycle < 2; ++cycle) {
        const SendBlock block = TakeSendBlock(channel);
        ASSERT_EQ(block.status, KEL_STATUS_SUCCESS);
        EXPECT_NE(block.data, nullptr);
        EXPECT_TRUE(block.bytes.empty());
    }
}

TEST(StaticChannelSetupTest, NothingToSendBeforeSetup)
{
    CKelStaticChannel channel(0x40);
    EXPECT_FALSE(channel.IsActive());
    EXPECT_EQ(TakeSendBlock(channel).status, KEL_STATUS_NO_DATA_AVAILABLE);
    EXPECT_EQ(channel.Refresh(), KEL_STATUS_FUNCTION_NOT_ALLOWED);
}

}  // namespace
