/*
 * Feeds hand-built records to CKelExtendedDynamicChannel and checks where their values land. A
 * record carries the index of its first value, the values per block and the block count, followed
 * by one block for each sub-channel. Make sets the channel up and attaches buffers, Feed passes
 * records to OnRecord, and Position and ExpectContent judge the outcome. The channel is armed once
 * every sub-channel has a buffer and places values by index, so records may repeat, skip or go
 * back. Filling a buffer fires the notification and stops the channel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "CKelExtendedDynamicChannel.h"
#include "ChannelTestSupport.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xCC;
// Four untouched bytes read as one value. The values built below have small sub-channel numbers in
// their top byte, so none of them can look like this.
constexpr uint32_t UNTOUCHED_VALUE = 0xCCCCCCCCu;
constexpr uint32_t GUARD = 16;

// The value a device would send for one sub-channel at one index: tells both apart.
uint32_t Value(uint32_t subChannel, uint32_t index)
{
    // The sub-channel goes into the top byte, plus one so that sub-channel 0 does not give plain
    // zeros, and the index into the lower 24 bits. Value(1, 497) is 0x020001F1.
    return (subChannel + 1) << 24 | (index & 0xFFFFFFu);
}

std::vector<uint8_t> Header(uint32_t firstIndex, uint16_t valuesPerBlock, uint16_t blockCount)
{
    // The header is 8 bytes, high byte first: Header(50, 10, 3) gives 00 00 00 32, 00 0A, 00 03.
    return {static_cast<uint8_t>(firstIndex >> 24), static_cast<uint8_t>(firstIndex >> 16),
            static_cast<uint8_t>(firstIndex >> 8),  static_cast<uint8_t>(firstIndex),
            static_cast<uint8_t>(valuesPerBlock >> 8), static_cast<uint8_t>(valuesPerBlock),
            static_cast<uint8_t>(blockCount >> 8),  static_cast<uint8_t>(blockCount)};
}

// A well-formed record: blockCount blocks of valuesPerBlock values from firstIndex on.
std::vector<uint8_t> Record(uint32_t firstIndex, uint16_t valuesPerBlock, uint16_t blockCount)
{
    std::vector<uint8_t> record = Header(firstIndex, valuesPerBlock, blockCount);
    for (uint32_t block = 0; block < blockCount; ++block) {
        for (uint32_t v = 0; v < valuesPerBlock; ++v) {
            // Unlike the header fields, the values are appended in the machine's own byte order,
            // the same order in which ValueAt reads them back. A record of 3 blocks of 10 values
            // is 8 + 3 * 10 * 4 = 128 bytes long.
            const uint32_t value = Value(block, firstIndex + v);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
            record.insert(record.end(), bytes, bytes + 4);
        }
    }
    return record;
}

class ExtendedChannelTest : public ::testing::Test {
protected:
    // Sets the channel up for `sizes.size()` sub-channels and attaches the first `attached`
    // buffers (all by default), each followed by guard bytes.
    void Make(std::vector<uint32_t> sizes, size_t attached = SIZE_MAX)
    {
        capacities = std::move(sizes);
        ASSERT_EQ(channel.Setup(static_cast<uint32_t>(capacities.size()), 1, outgoing.data()),
                  KEL_STATUS_SUCCESS);
        buffers.clear();
        // Every buffer exists before the first one is attached, because the channel is given a raw
        // address that must not change afterwards.
        for (uint32_t capacity : capacities)
            buffers.emplace_back(capacity + GUARD, UNTOUCHED);
        // The default of SIZE_MAX is cut to the number of sub-channels, so leaving it out attaches
        // all buffers.
        for (size_t i = 0; i < std::min(attached, capacities.size()); ++i)
            ASSERT_EQ(Attach(static_cast<uint32_t>(i)), KEL_STATUS_SUCCESS);
    }

    // Passes the capacity without the guard bytes. The argument must be a valid index into the
    // test's own vectors, so tests of bad indices call the channel directly.
    KEL_STATUS Attach(uint32_t subChannel)
    {
        return channel.AttachSubChannelBuffer(subChannel, capacities[subChannel],
                                              buffers[subChannel].data());
    }

    void Feed(const std::vector<uint8_t>& record)
    {
        channel.OnRecord(record.data(), static_cast<uint32_t>(record.size()));
    }

    void FeedRun(uint32_t first, uint32_t last, uint16_t valuesPerBlock)
    {
        // The last argument is the first index of the final record, not the last value: FeedRun(0,
        // 90, 10) feeds ten records with the values 0 to 99. The step must not be 0, or the loop
        // would not advance.
        for (uint32_t index = first; index <= last; index += valuesPerBlock)
            Feed(Record(index, valuesPerBlock, static_cast<uint16_t>(capacities.size())));
    }

    uint32_t Position()
    {
        uint32_t position = 0xDEAD;
        EXPECT_EQ(channel.GetPosition(position), KEL_STATUS_SUCCESS);
        return position;
    }

    uint32_t ValueAt(size_t subChannel, uint32_t index) const
    {
        uint32_t value;
        // Copies the bytes because the buffer is a byte array, and reading it through a cast
        // pointer would break the aliasing rules.
        std::memcpy(&value, buffers[subChannel].data() + 4 * index, 4);
        return value;
    }

    // Every whole value slot of every buffer holds its value where `written` says so and is
    // untouched elsewhere; the guard bytes are never written.
    void ExpectContent(const std::function<bool(size_t subChannel, uint32_t index)>& written)
    {
        for (size_t s = 0; s < buffers.size(); ++s) {
            // The division rounds down, so a buffer of 1990 bytes has 497 whole slots, and a test
            // has to look at the last 2 bytes itself.
            for (uint32_t k = 0; k < capacities[s] / 4; ++k)
                ASSERT_EQ(ValueAt(s, k), written(s, k) ? Value(static_cast<uint32_t>(s), k)
                                                       : UNTOUCHED_VALUE)
                    << "sub-channel " << s << " index " << k;
            for (uint32_t g = capacities[s]; g < capacities[s] + GUARD; ++g)
                ASSERT_EQ(buffers[s][g], UNTOUCHED) << "sub-channel " << s << " guard byte " << g;
        }
    }

    // The buffers are declared before the channel and so outlive it; the counter follows the
    // channel that it is built from.
    std::vector<uint8_t> outgoing{0x60};
    std::vector<uint32_t> capacities;
    std::vector<std::vector<uint8_t>> buffers;
    CKelExtendedDynamicChannel channel{0x61};
    FireCounter fired{channel};
};

TEST_F(ExtendedChannelTest, ThreeProbesFillAllBuffersAndStopOnce)
{
    Make({4000, 4000, 4000});
    EXPECT_EQ(channel.Type(), KEL_CHANNEL_EXTENDED_DYNAMIC);
    EXPECT_EQ(TakeSendBlock(channel).bytes, outgoing);
    FeedRun(0, 90, 10);
    // The position counts bytes in one sub-channel, not in all three: 100 values of 4 bytes each.
    EXPECT_EQ(Position(), 400u);
    EXPECT_EQ(fired.count, 0);
    EXPECT_TRUE(channel.IsActive());

    uint32_t positionWhenFired = 0;
    // The position is read inside the notification, so it must be final before the firing.
    fired.onFire = [&] { positionWhenFired = Position(); };
    // Ninety more records bring each buffer to 1000 values, exactly its 4000 bytes.
    FeedRun(100, 990, 10);
    EXPECT_EQ(Position(), 4000u);
    EXPECT_EQ(positionWhenFired, 4000u);
    // The last record fills three buffers at the same time, yet there is one notification for the
    // record and not one for each buffer.
    EXPECT_EQ(fired.count, 1);
    EXPECT_FALSE(channel.IsActive());
    EXPECT_EQ(TakeSendBlock(channel).status, KEL_STATUS_NO_DATA_AVAILABLE);
    ExpectContent([](size_t, uint32_t) { return true; });
}

struct PlacementCase {
    const char* name;
    std::vector<uint32_t> firstIndices;
    // The byte position after the last record, (first index + 10) * 4, which is not the number of
    // bytes stored.
    uint32_t position;
    std::function<bool(uint32_t index)> written;
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class ExtendedPlacementTest : public ExtendedChannelTest,
                              public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ExtendedPlacementTest, PlacesValuesByIndex)
{
    const PlacementCase& c = GetParam();
    Make({4000, 4000, 4000});
    for (uint32_t first : c.firstIndices)
        Feed(Record(first, 10, 3));
    EXPECT_EQ(Position(), c.position);
    // None of these records reaches the end of a buffer, so the channel must stay active.
    EXPECT_EQ(fired.count, 0);
    EXPECT_TRUE(channel.IsActive());
    ExpectContent([&](size_t, uint32_t k) { return c.written(k); });
}

// After a gap, the record at 20 gives (20 + 10) * 4 = 120 although only 80 bytes were stored.
// Going from 90 back to 0 lowers the position from 400 to 40, because the latest record counts and
// not the highest. The record at 980 ends at 3960, one record short of full.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedPlacementTest,
    ::testing::Values(
        PlacementCase{"Duplicate", {0, 10, 10}, 80, [](uint32_t k) { return k < 20; }},
        PlacementCase{"Skipped", {0, 20}, 120, [](uint32_t k) { return k < 10 || (k >= 20 && k < 30); }},
        PlacementCase{"LatestNotHighest", {90, 0}, 40, [](uint32_t k) { return k < 10 || (k >= 90 && k < 100); }},
        PlacementCase{"LastSlotButOne", {980}, 3960, [](uint32_t k) { return k >= 980 && k < 990; }}),
    CaseName());

// Records that must be dropped whole: nothing stored, no notification, the position unchanged.
struct DroppedCase {
    const char* name;
    // A function, so the record is built when its test runs and not when the cases are listed.
    std::function<std::vector<uint8_t>()> record;
    friend void PrintTo(const DroppedCase& c, std::ostream* os) { *os << c.name; }
};

class ExtendedDroppedTest : public ExtendedChannelTest,
                            public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(ExtendedDroppedTest, DropsTheRecordWhole)
{
    Make({400, 400, 400});
    // A good record first moves the position to 40, so "unchanged" can be told from "reset to 0".
    Feed(Record(0, 10, 3));
    // Exactly sized, so that reading past its end is caught by the address sanitizer.
    const std::vector<uint8_t> record = GetParam().record();
    Feed(record);
    EXPECT_EQ(Position(), 40u);
    EXPECT_EQ(fired.count, 0);
    EXPECT_TRUE(channel.IsActive());
    // Sub-channels before the faulty part must not be filled either, so the content of all three
    // buffers is checked.
    ExpectContent([](size_t, uint32_t k) { return k < 10; });
}

std::vector<uint8_t> Resized(std::vector<uint8_t> record, size_t size)
{
    // Cuts the record, or fills it up with zero bytes when the new size is larger.
    record.resize(size);
    return record;
}

std::vector<uint8_t> Shortened(std::vector<uint8_t> record, size_t by)
{
    // The amount must not exceed the record's size, since the subtraction is unsigned.
    return Resized(record, record.size() - by);
}

// The length must fit the header exactly: 3 blocks of 10 values need 128 bytes, so 127 and 129 are
// both refused. The records with 4 and 2 blocks have the right length for their headers and fail
// on the block count alone. 32768 * 32768 * 4 is 2 to the power of 32, which is 0 in 32 bits, so a
// size worked out in 32 bits would match the bare 8-byte header.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedDroppedTest,
    ::testing::Values(
        DroppedCase{"ShorterThanHeader", [] { return Resized(Record(50, 10, 3), 7); }},
        DroppedCase{"MoreBlocksThanSubChannels", [] { return Record(50, 10, 4); }},
        DroppedCase{"FewerBlocksThanSubChannels", [] { return Record(50, 10, 2); }},
        DroppedCase{"OneByteShort", [] { return Shortened(Record(50, 10, 3), 1); }},
        DroppedCase{"OneValueShort", [] { return Shortened(Record(50, 10, 3), 4); }},
        DroppedCase{"OneByteLong", [] { return Resized(Record(50, 10, 3), 8 + 120 + 1); }},
        DroppedCase{"HeaderOnly", [] { return Header(50, 10, 3); }},
        DroppedCase{"HugeCountsShortRecord", [] { return Resized(Header(50, 65535, 65535), 8 + 12); }},
        DroppedCase{"CountsWrappingTo8In32Bits", [] { return Header(50, 32768, 32768); }},
        DroppedCase{"HugeValuesPerBlockShortRecord", [] { return Resized(Header(50, 65535, 3), 8 + 120); }}),
    CaseName());

// Records whose place lies beyond every buffer: nothing stored, the channel full.
class ExtendedBeyondTest : public ExtendedChannelTest,
                           public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ExtendedBeyondTest, StoresNothingAndStops)
{
    Make({4000, 4000, 4000});
    Feed(Record(0, 10, 3));
    Feed(Record(GetParam(), 10, 3));
    // The position drops from 40 to 0, because the latest record stored nothing.
    EXPECT_EQ(Position(), 0u);
    // Storing nothing still counts as reaching the end, so the notification fires and the channel
    // stops.
    EXPECT_EQ(fired.count, 1);
    EXPECT_FALSE(channel.IsActive());
    // The first record's values stay where they are. If a byte offset wrapped round to the start,
    // this would show.
    ExpectContent([](size_t, uint32_t k) { return k < 10; });
}

// Index 1000 is byte 4000, the first one past the end. 0x40000000 * 4 wraps to 0 in 32 bits and
// 0x40000001 * 4 wraps to 4, both of which would land in the buffer. 0x7FFFFFFF is the largest
// signed value, and 0xFFFFFFFF overflows as soon as anything is added to it.
INSTANTIATE_TEST_SUITE_P(FirstValueIndex, ExtendedBeyondTest,
                         ::testing::Values(1000u, 0x40000000u, 0x40000001u, 0x7FFFFFFFu,
                                           0xFFFFFFFFu));

TEST_F(ExtendedChannelTest, SmallerSubChannelBoundsThePositionAndStopsTheChannel)
{
    // 1990 is not a multiple of 4: it holds 497 values and 2 bytes of another.
    Make({4000, 1990, 4000});
    // The last of these records ends at 490 * 4 = 1960 bytes, still short of 1990.
    FeedRun(0, 480, 10);
    EXPECT_EQ(fired.count, 0);
    FeedRun(490, 490, 10);
    // The smallest end counts: this record reaches byte 2000 in the outer two buffers but is cut
    // at 1990 in the middle one.
    EXPECT_EQ(Position(), 1990u);
    EXPECT_EQ(fired.count, 1);
    EXPECT_FALSE(channel.IsActive());
    // The larger buffers get the whole record up to value 499, although the middle one fills up
    // during it.
    ExpectContent([](size_t s, uint32_t k) { return s == 1 ? k < 497 : k < 500; });
    // The cut value's first half went in, the rest stopped at the buffer's end.
    uint16_t half;
    const uint32_t value = Value(1, 497);
    // Slot 497 starts at byte 497 * 4 = 1988. The first two bytes of the value in memory order
    // must be there, and ExpectContent has already checked that the guard bytes behind them are
    // untouched.
    std::memcpy(&half, buffers[1].data() + 1988, 2);
    EXPECT_EQ(std::memcmp(&half, &value, 2), 0);
}

TEST_F(ExtendedChannelTest, ArmsOnlyWhenEverySubChannelHasABuffer)
{
    // Attaches two of the three buffers, leaving the last sub-channel without one.
    Make({400, 400, 400}, 2);
    EXPECT_FALSE(channel.IsActive());
    EXPECT_EQ(TakeSendBlock(channel).status, KEL_STATUS_NO_DATA_AVAILABLE);
    Feed(Record(0, 10, 3));  // not armed: ignored
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(buffers[0][0], UNTOUCHED);

    // The missing buffer arms the channel by itself; no further call is needed.
    ASSERT_EQ(Attach(2), KEL_STATUS_SUCCESS);
    EXPECT_TRUE(channel.IsActive());
    Feed(Record(0, 10, 3));
    // Only the record after arming counts. The ignored one had the same content, which is why the
    // buffer was checked before this point.
    EXPECT_EQ(Position(), 40u);
}

TEST_F(ExtendedChannelTest, AttachStatuses)
{
    Make({400, 400, 400}, 0);
    uint8_t spare[8];
    struct Case {
        uint32_t subChannel;
        uint32_t size;
        void* buffer;
        KEL_STATUS expected;
    };
    // The sub-channel number is cut to its low 8 bits before the range check. 0x103 becomes 3 and
    // is refused like a plain 3, while 0x102 becomes 2 and attaches that buffer. A size of 0 and a
    // null buffer are refused as well.
    const Case cases[] = {
        {3, 8, spare, KEL_STATUS_INVALID_PARAMS},     {0, 0, spare, KEL_STATUS_INVALID_PARAMS},
        {0, 8, nullptr, KEL_STATUS_INVALID_PARAMS},   {0x103, 8, spare, KEL_STATUS_INVALID_PARAMS},
        {0x102, 400, buffers[2].data(), KEL_STATUS_SUCCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channel.AttachSubChannelBuffer(c.subChannel, c.size, c.buffer), c.expected)
            << "sub-channel " << c.subChannel << " size " << c.size;
    // Sub-channel 2 already has its buffer from the loop above, so only 0 and 1 are still needed.
    ASSERT_EQ(Attach(0), KEL_STATUS_SUCCESS);
    // A refused attach leaves the slot's buffer in place.
    EXPECT_EQ(channel.AttachSubChannelBuffer(0, 0, spare), KEL_STATUS_INVALID_PARAMS);
    ASSERT_EQ(Attach(1), KEL_STATUS_SUCCESS);
    // The refused call did not empty slot 0, or the channel would not be armed now.
    EXPECT_TRUE(channel.IsActive());
    Feed(Record(0, 10, 3));
    // Sub-channel 0 must have written to its own buffer and not to the spare one that was refused.
    ExpectContent([](size_t, uint32_t k) { return k < 10; });
}

TEST_F(ExtendedChannelTest, SubChannelCountKeepsItsLow8Bits)
{
    uint8_t buffer[8];
    // 256 keeps only its low 8 bits, which are 0. Setup succeeds, but no sub-channel exists, so
    // even number 0 is refused, and having none left to attach does not arm the channel.
    ASSERT_EQ(channel.Setup(256, 1, outgoing.data()), KEL_STATUS_SUCCESS);
    EXPECT_EQ(channel.AttachSubChannelBuffer(0, 8, buffer), KEL_STATUS_INVALID_PARAMS);
    EXPECT_FALSE(channel.IsActive());
    EXPECT_EQ(TakeSendBlock(channel).status, KEL_STATUS_NO_DATA_AVAILABLE);

    // 257 becomes 1, so number 1 is out of range and a single buffer is enough to arm the channel.
    ASSERT_EQ(channel.Setup(257, 1, outgoing.data()), KEL_STATUS_SUCCESS);
    EXPECT_EQ(channel.AttachSubChannelBuffer(1, 8, buffer), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(channel.AttachSubChannelBuffer(0, 8, buffer), KEL_STATUS_SUCCESS);
    EXPECT_TRUE(channel.IsActive());
}

TEST_F(ExtendedChannelTest, DetachKeepsThePositionAndSetupResetsIt)
{
    Make({400, 400, 400});
    Feed(Record(0, 10, 3));
    ASSERT_EQ(channel.DetachSubChannelBuffers(), KEL_STATUS_SUCCESS);
    // Unlike CKelDynamicChannel, whose position goes back to 0 on detaching, this channel still
    // reports how far it got.
    EXPECT_EQ(Position(), 40u);
    EXPECT_FALSE(channel.IsActive());
    Feed(Record(10, 10, 3));  // not armed any more: ignored
    EXPECT_EQ(Position(), 40u);
    ExpectContent([](size_t, uint32_t k) { return k < 10; });

    ASSERT_EQ(Attach(0), KEL_STATUS_SUCCESS);
    ASSERT_EQ(Attach(1), KEL_STATUS_SUCCESS);
    EXPECT_FALSE(channel.IsActive()) << "detach dropped every buffer";
    ASSERT_EQ(Attach(2), KEL_STATUS_SUCCESS);
    EXPECT_TRUE(channel.IsActive());

    // Called while all three buffers are attached, so the checks below show that Setup alone
    // clears both the position and the buffers.
    ASSERT_EQ(channel.Setup(3, 1, outgoing.data()), KEL_STATUS_SUCCESS);
    EXPECT_EQ(Position(), 0u);
    EXPECT_FALSE(channel.IsActive());
    ASSERT_EQ(Attach(0), KEL_STATUS_SUCCESS);
    ASSERT_EQ(Attach(1), KEL_STATUS_SUCCESS);
    EXPECT_FALSE(channel.IsActive()) << "setup dropped every buffer";
}

TEST_F(ExtendedChannelTest, NewBufferAfterFullResumesWithoutResettingThePosition)
{
    // The first buffer holds just 10 values, so a single record fills it while the other two have
    // plenty of room.
    Make({40, 400, 400});
    Feed(Record(0, 10, 3));
    ASSERT_EQ(fired.count, 1);
    ASSERT_FALSE(channel.IsActive());
    Feed(Record(0, 10, 3));  // a late reply after full fires again
    EXPECT_EQ(fired.count, 2);

    std::vector<uint8_t> larger(400, UNTOUCHED);
    // Replacing the full buffer is enough to arm the channel again; the other two sub-channels
    // keep theirs.
    ASSERT_EQ(channel.AttachSubChannelBuffer(0, 400, larger.data()), KEL_STATUS_SUCCESS);
    EXPECT_TRUE(channel.IsActive());
    // Attaching does not touch the position here, whereas in CKelDynamicChannel it starts again at
    // 0.
    EXPECT_EQ(Position(), 40u);
    Feed(Record(10, 10, 3));
    // The record at index 10 ends at (10 + 10) * 4 = 80. Its values go to bytes 40 to 79 of the
    // new buffer, so the bytes before them stay untouched.
    EXPECT_EQ(Position(), 80u);
    EXPECT_EQ(fired.count, 2);
    EXPECT_EQ(larger[0], UNTOUCHED) << "values go to their index in the new buffer";
}

}  // namespace
