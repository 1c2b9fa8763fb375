/*
 * Feeds records to CKelDynamicChannel and checks how they fill the caller's buffer from front to
 * back. Setup supplies the outgoing block, and AttachBuffer then arms the channel at position 0.
 * OnRecord appends and moves the position on until the buffer is full, which fires the
 * notification and stops the channel. The fixture only performs the Setup, so each test decides
 * when a buffer is attached. The parameterised test follows position, firings and activity after
 * every record of a stream.
 */
#include <gtest/gtest.h>

#include "CKelDynamicChannel.h"
#include "ChannelTestSupport.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xCC;
constexpr uint32_t GUARD = 16;

class DynamicChannelTest : public ::testing::Test {
protected:
    // No buffer is attached yet, so a test starts with an idle channel.
    void SetUp() override { ASSERT_EQ(channel.Setup(2, outgoing.data()), KEL_STATUS_SUCCESS); }

    // Attaches the first `size` bytes of a buffer that has guard bytes behind them.
    void Attach(uint32_t size)
    {
        // Assigning can move the buffer's storage, so it has to happen before the address is
        // handed to the channel. The guard bytes lie beyond the stated size.
        buffer.assign(size + GUARD, UNTOUCHED);
        ASSERT_EQ(channel.AttachBuffer(size, buffer.data()), KEL_STATUS_SUCCESS);
    }

    uint32_t Position()
    {
        // The start value differs from any position used in these tests, so a call that reports
        // success without writing is noticed.
        uint32_t position = 0xDEAD;
        EXPECT_EQ(channel.GetPosition(position), KEL_STATUS_SUCCESS);
        return position;
    }

    // The blocks are declared before the channel so that they outlive it, and the counter after it
    // because it is built from it.
    std::vector<uint8_t> outgoing{0x60, 0x01};
    std::vector<uint8_t> buffer;
    CKelDynamicChannel channel{0x60};
    FireCounter fired{channel};
};

struct StreamCase {
    const char* name;
    uint32_t bufferSize;
    std::vector<uint32_t> records;
    std::vector<uint32_t> positions;  // after each record
    std::vector<int> firings;         // total after each record
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class DynamicStreamTest : public DynamicChannelTest,
                          public ::testing::WithParamInterface<StreamCase> {};

TEST_P(DynamicStreamTest, AppendsFrontToBackAndFiresWhenFull)
{
    const StreamCase& c = GetParam();
    Attach(c.bufferSize);
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < c.records.size(); ++i) {
        // The pattern starts from the number of bytes already sent, cut to 8 bits. The second
        // record of 300 bytes starts from 44, so a record stored twice or at the wrong place does
        // not match.
        const std::vector<uint8_t> record = Pattern(c.records[i], static_cast<uint8_t>(stream.size()));
        stream.insert(stream.end(), record.begin(), record.end());
        channel.OnRecord(record.data(), c.records[i]);
        EXPECT_EQ(Position(), c.positions[i]) << "record " << i;
        EXPECT_EQ(fired.count, c.firings[i]) << "record " << i;
        // The channel is active exactly until the first firing, and later firings do not wake it.
        EXPECT_EQ(channel.IsActive(), c.firings[i] == 0) << "record " << i;
    }
    // Cuts off the bytes that did not fit: four records of 300 make 1200 bytes, of which the
    // buffer holds the first 1000.
    stream.resize(c.bufferSize);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), buffer.begin()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + c.bufferSize, buffer.end()),
              std::vector<uint8_t>(GUARD, UNTOUCHED));
}

// With a size of 100 and three records of 60, the second stores 40 bytes and fires, and the third
// stores nothing and fires again. A buffer of size 0 is not full on attaching; it takes a
// non-empty record to fire, while an empty record is ignored even there.
INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicStreamTest,
    ::testing::Values(
        StreamCase{"OverflowDropped", 1000, {300, 300, 300, 300}, {300, 600, 900, 1000}, {0, 0, 0, 1}},
        StreamCase{"ExactTotal", 900, {300, 300, 300}, {300, 600, 900}, {0, 0, 1}},
        StreamCase{"EmptyBuffer", 0, {10}, {0}, {1}},
        StreamCase{"RecordsAfterFullFireAgain", 100, {60, 60, 60}, {60, 100, 100}, {0, 1, 2}},
        StreamCase{"EmptyRecordIgnored", 0, {0, 5}, {0, 0}, {0, 1}},
        StreamCase{"OneByteAtATime", 3, {1, 1, 1}, {1, 2, 3}, {0, 0, 1}}),
    CaseName());

TEST_F(DynamicChannelTest, IdleUntilABufferIsAttached)
{
    EXPECT_EQ(channel.Type(), KEL_CHANNEL_DYNAMIC);
    EXPECT_FALSE(channel.IsActive());
    EXPECT_EQ(TakeSendBlock(channel).status, KEL_STATUS_NO_DATA_AVAILABLE);
    const std::vector<uint8_t> record = Pattern(10, 0);
    channel.OnRecord(record.data(), 10);  // no buffer: dropped
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(fired.count, 0);

    // The record dropped earlier leaves no trace: filling begins at 0.
    Attach(100);
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(TakeSendBlock(channel).bytes, outgoing);
}

TEST_F(DynamicChannelTest, DetachingAnotherBufferChangesNothing)
{
    Attach(100);
    const std::vector<uint8_t> record = Pattern(10, 0);
    channel.OnRecord(record.data(), 10);
    uint8_t other[4];
    // The caller must name the attached buffer. A wrong address, or null while a buffer is
    // attached, is refused and filling goes on, as the position of 20 shows.
    EXPECT_EQ(channel.DetachBuffer(other), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(channel.DetachBuffer(nullptr), KEL_STATUS_INVALID_PARAMS);
    channel.OnRecord(record.data(), 10);
    EXPECT_EQ(Position(), 20u);
    EXPECT_TRUE(channel.IsActive());

    EXPECT_EQ(channel.DetachBuffer(buffer.data()), KEL_STATUS_SUCCESS);
    EXPECT_EQ(Position(), 0u);
    EXPECT_FALSE(channel.IsActive());
    // With nothing attached, null matches the current state and succeeds, although the same call
    // was refused above.
    EXPECT_EQ(channel.DetachBuffer(nullptr), KEL_STATUS_SUCCESS);
}

TEST_F(DynamicChannelTest, AttachingAgainRestartsAtZero)
{
    Attach(20);
    const std::vector<uint8_t> first = Pattern(20, 0);
    channel.OnRecord(first.data(), 20);
    ASSERT_EQ(fired.count, 1);
    // The same full buffer is attached once more, which is enough to arm the channel and start
    // again at the front.
    ASSERT_EQ(channel.AttachBuffer(20, buffer.data()), KEL_STATUS_SUCCESS);
    EXPECT_TRUE(channel.IsActive());
    EXPECT_EQ(Position(), 0u);
    const std::vector<uint8_t> second = Pattern(5, 0x90);
    channel.OnRecord(second.data(), 5);
    EXPECT_EQ(Position(), 5u);
    // The first byte of the new record has replaced the old one, so the position reset also
    // applies to where bytes are written.
    EXPECT_EQ(buffer[0], 0x90);
}

TEST_F(DynamicChannelTest, SetupAgainWhileFillingStopsAndResetsThePosition)
{
    Attach(100);
    const std::vector<uint8_t> record = Pattern(10, 0);
    channel.OnRecord(record.data(), 10);
    const std::vector<uint8_t> other{0x61};
    // Setup lets go of the buffer as well, so the new outgoing block is not sent until a buffer is
    // attached again.
    ASSERT_EQ(channel.Setup(1, other.data()), KEL_STATUS_SUCCESS);
    EXPECT_FALSE(channel.IsActive());
    EXPECT_EQ(Position(), 0u);
    ASSERT_EQ(channel.AttachBuffer(100, buffer.data()), KEL_STATUS_SUCCESS);
    EXPECT_EQ(TakeSendBlock(channel).bytes, other);
}

TEST_F(DynamicChannelTest, NotificationSeesTheFinalPosition)
{
    Attach(50);
    uint32_t positionWhenFired = 0;
    // Runs inside the second OnRecord. The first record leaves 30, the second adds the 20 bytes
    // that still fit, and the notification must already see 50.
    fired.onFire = [&] { positionWhenFired = Position(); };
    const std::vector<uint8_t> record = Pattern(30, 0);
    channel.OnRecord(record.data(), 30);
    channel.OnRecord(record.data(), 30);
    EXPECT_EQ(positionWhenFired, 50u);
    EXPECT_FALSE(channel.IsActive());
}

}  // namespace
