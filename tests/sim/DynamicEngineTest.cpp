/*
 * Records samples on a simulated module and checks them through the module's own protocol.
 * StartMeasurement has to run first; after that a test moves the clock, reads flags and counters
 * with ReadStatus, and drains samples with ReadAll, which hands every non-empty record to
 * CheckRecord. ReadAll and CheckRecord share readSoFar_, the index at which the next record must
 * start, so a later ReadAll continues where the earlier one stopped and returns the running total.
 * The last fixture runs the same helpers against real time instead of a stepped clock.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "ostrelsim/DeviceState.h"
#include "ostrelsim/Values.h"

namespace simtest {
namespace {

using namespace ostrelsim;

// The status word expected while samples are being taken and none has been read. Later states are
// derived from it: reading adds kDyn1ReadingActive, a full buffer adds kDyn1BufferFull, and the
// end of sampling clears kDyn1Active while the "was active" bits stay.
constexpr uint32_t kRunning = kTrigger1Active | kTrigger1WasActive | kTrigger1EventOccurred | kDyn1Active |
                              kDyn1WasActive | kDyn1ValueMeasured;

// The 12-byte answer to 0x44, three little-endian 32-bit words in this order. Reading samples does
// not lower measured; both counters grow independently.
struct Status {
    uint32_t word = 0;
    uint32_t measured = 0;
    uint32_t read = 0;
};

class RecordingTest : public SimFixture {
protected:
    // The demo's start chain: channel list, inactivate, trigger, measurement, activate.
    void StartMeasurement(const std::string& channelList, const std::string& trigger, uint32_t values)
    {
        ExpectAccepted(0x22, channelList);
        ExpectAccepted(0x32, "#1#");
        ExpectAccepted(0x30, trigger);
        ExpectAccepted(0x50, "#1;1;1;" + std::to_string(values) + "#");
        ExpectAccepted(0x31, "#1#");
    }

    Status ReadStatus()
    {
        const Reply reply = Request({{0x44, {}}});
        // The emptiness test has to come first because the size test looks at records[0]. A bad
        // reply yields an all-zero Status, but the failure is recorded, so a test expecting zeros
        // still fails.
        if (reply.records.empty() || reply.records[0].payload.size() != 12) {
            ADD_FAILURE() << "no status reply";
            return {};
        }
        const uint8_t* p = reply.records[0].payload.data();
        return {Le32(p), Le32(p + 4), Le32(p + 8)};
    }

    // Reads 0x60 records until an empty one comes (or `until` values are in), checking the index
    // continuity, the record layout, the reply size and every value. Returns the values read.
    uint32_t ReadAll(const std::vector<uint32_t>& probes, uint32_t until = UINT32_MAX,
                     std::chrono::seconds deadline = std::chrono::seconds(0))
    {
        // With the default deadline of zero the first empty record ends the loop, which is right
        // for a stepped clock: no sample can appear while the test is only reading. A real-time
        // test passes a longer deadline.
        const auto giveUp = std::chrono::steady_clock::now() + deadline;
        const uint32_t maxReply = module->Device().maxReplySize;
        // The limit is checked between records, so a record that crosses `until` is still taken
        // whole and the result can exceed it.
        while (readSoFar_ < until) {
            // Every read needs a new sequence number; a repeated one would get the previous
            // records again and the index would not advance.
            const uint16_t sequence = NextSequence();
            client->Send(BuildFrame(sequence, {{0x60, {0}}}));
            const std::optional<Bytes> datagram = client->Receive();
            if (!datagram) {
                ADD_FAILURE() << "no reply";
                break;
            }
            EXPECT_LE(datagram->size(), maxReply);
            const std::optional<Reply> reply = ParseReply(*datagram);
            if (!reply || reply->records.size() != 1) {
                ADD_FAILURE() << "bad reply";
                break;
            }
            const Bytes& record = reply->records[0].payload;
            if (record.empty()) {
                if (std::chrono::steady_clock::now() < giveUp)
                    continue;  // the real clock has not produced the next sample yet
                break;
            }
            if (!CheckRecord(record, probes))
                break;
        }
        return readSoFar_;
    }

    // A record starts with a big-endian 32-bit index, a 16-bit value count and a 16-bit probe
    // count. Little-endian values follow, grouped by probe and not by time. With 3 probes and 11
    // values the record has 8 + 4 * 11 * 3 = 140 bytes, and value 2 of the second probe lies at 8
    // + 4 * (1 * 11 + 2) = 60.
    bool CheckRecord(const Bytes& record, const std::vector<uint32_t>& probes)
    {
        EXPECT_GE(record.size(), 8u);
        const uint32_t index = Be32(record.data());
        const uint32_t count = Be16(record.data() + 4);
        EXPECT_EQ(index, readSoFar_);
        EXPECT_EQ(Be16(record.data() + 6), probes.size());
        EXPECT_GT(count, 0u);
        // Leaving here keeps the loops below from reading beyond the record when its count does
        // not match its size.
        if (record.size() != 8 + 4 * count * probes.size()) {
            ADD_FAILURE() << "record of " << record.size() << " bytes for " << count << " values";
            return false;
        }
        // Mismatches are counted so that a bad record gives one failure instead of one for each
        // value.
        int wrong = 0;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            for (uint32_t k = 0; k < count; ++k) {
                const int32_t value = static_cast<int32_t>(Le32(record.data() + 8 + 4 * (i * count + k)));
                wrong += value != DynamicValue(probes[i], index + k);
            }
        }
        EXPECT_EQ(wrong, 0) << "at index " << index;
        readSoFar_ += count;
        return wrong == 0;
    }

    // The next expected sample index. GoogleTest builds a new fixture object for each test, so it
    // starts at zero every time.
    uint32_t readSoFar_ = 0;
};

TEST_F(RecordingTest, TimeControlledRecordingOfThreeProbes)
{
    EXPECT_EQ(ReadStatus().word, 0u);
    StartMeasurement("#1;T1;T2;T3#", "#1;T;*;1;1;*;*#", 1000);
    Status s = ReadStatus();
    EXPECT_EQ(s.word, kRunning);
    EXPECT_EQ(s.measured, 1u);  // the first sample at activation

    // One sample falls at 0 ms and one at each full millisecond up to 10, which makes 11; the half
    // millisecond adds none.
    clock.AdvanceMs(10.5);
    EXPECT_EQ(ReadStatus().measured, 11u);
    EXPECT_EQ(ReadAll({1, 2, 3}), 11u);
    EXPECT_EQ(ReadStatus().word, kRunning | kDyn1ReadingActive);

    // The clock is now at 2010.5 ms, but the defined 1000 values cap the recording: the buffer
    // becomes full and sampling stops.
    clock.AdvanceMs(2000);
    s = ReadStatus();
    EXPECT_EQ(s.measured, 1000u);
    EXPECT_EQ(s.word, (kRunning & ~kDyn1Active) | kDyn1ReadingActive | kDyn1BufferFull);
    EXPECT_EQ(ReadAll({1, 2, 3}), 1000u);
    s = ReadStatus();
    EXPECT_EQ(s.read, 1000u);
    // Reading ends only when the recording has stopped and its last value is fetched. Above, with
    // 11 of 11 values read while sampling went on, the reading flag stayed set.
    EXPECT_EQ(s.word, (kRunning & ~kDyn1Active) | kDyn1BufferFull);

    // Inactivating the trigger clears its active bit only; the bits telling what happened earlier
    // remain.
    ExpectAccepted(0x32, "#1#");
    EXPECT_EQ(ReadStatus().word, (kRunning & ~(kDyn1Active | kTrigger1Active)) | kDyn1BufferFull);
    EXPECT_EQ(module->GetCounters().dynamicValuesSent, 1000u);
}

TEST_F(RecordingTest, PositionControlledRecordingOfThreeProbesEndsAtStop)
{
    StartMeasurement("#1;T2;T5;T48#", "#1;P;T1;1;20;0;200#", 1000);
    EXPECT_EQ(ReadStatus().measured, 1u);  // T1 stands on the start threshold at activation
    clock.AdvanceMs(10);                   // T1 at 100
    EXPECT_EQ(ReadStatus().measured, 6u);
    clock.AdvanceMs(10);  // T1 at 200: the stop threshold
    const Status s = ReadStatus();
    EXPECT_EQ(s.measured, 11u);
    // The stop threshold ended the recording after the values at 0, 20 and so on up to 200, so it
    // is inactive without being full.
    EXPECT_EQ(s.word & (kDyn1Active | kDyn1BufferFull), 0u);
    clock.AdvanceMs(100);
    EXPECT_EQ(ReadStatus().measured, 11u);
    EXPECT_EQ(ReadAll({2, 5, 48}), 11u);
}

struct CountCase {
    const char* name;
    const char* trigger;
    uint32_t values;
    double elapsedMs;
    uint32_t measured;

    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class SampleCountTest : public RecordingTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SampleCountTest, MeasuresOneValuePerTriggerEvent)
{
    const CountCase& c = GetParam();
    StartMeasurement("#1;T1#", c.trigger, c.values);
    clock.AdvanceMs(c.elapsedMs);
    const Status s = ReadStatus();
    EXPECT_EQ(s.measured, c.measured);
    EXPECT_EQ((s.word & kTrigger1EventOccurred) != 0, c.measured > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleCountTest,
    ::testing::Values(CountCase{"Time100us", "#1;T;*;1;0.1;*;*#", 1000, 10, 101},
                      CountCase{"Time10ms", "#1;T;*;1;10;*;*#", 1000, 25, 3},
                      CountCase{"TimeCommaPeriod", "#1;T;*;1;2,5;*;*#", 1000, 10, 5},
                      CountCase{"TimeUpToDefinedValues", "#1;T;*;1;1;*;*#", 5, 100, 5},
                      CountCase{"PositionAtStart", "#1;P;T1;1;20;0;*#", 1000, 0, 1},
                      CountCase{"Position", "#1;P;T1;1;20;0;*#", 1000, 99, 50},
                      CountCase{"FasterChannelWithDivisor", "#1;P;T2;2;20;0;*#", 1000, 100, 51},
                      CountCase{"BeforeStartThreshold", "#1;P;T1;1;20;50;*#", 1000, 4, 0},
                      CountCase{"ThresholdsBehindAreReachedAtOnce", "#1;P;T1;1;10;-35;*#", 1000, 0, 4},
                      CountCase{"DecimalCommaAndPoint", "#1;P;T1;2,5;0.5;0;*#", 1000, 10, 81},
                      CountCase{"StopCaps", "#1;P;T1;1;20;0;100#", 1000, 1000, 6},
                      CountCase{"StopBelowStart", "#1;P;T1;1;20;100;50#", 1000, 1000, 0}),
    [](const ::testing::TestParamInfo<CountCase>& c) { return c.param.name; });

TEST_F(RecordingTest, RepeatedSequenceNumberGetsTheSameRecords)
{
    StartMeasurement("#1;T1;T2;T3#", "#1;T;*;1;1;*;*#", 1000);
    clock.AdvanceMs(99);
    const Reply first = client->Exchange(500, {{0x60, {0}}}, 0);
    const Reply retry = client->Exchange(500, {{0x60, {0}}}, 1);
    EXPECT_EQ(retry.records, first.records);
    EXPECT_EQ(retry.tryIndex, 1);
    const ostrelsim::Counters c = module->GetCounters();
    EXPECT_EQ(c.requestsRepeated, 1u);
    ASSERT_GE(first.records.at(0).payload.size(), 8u);
    // The repeat was answered with the same record, so only that one record's values count as
    // read.
    EXPECT_EQ(module->State().valuesRead, Be16(first.records[0].payload.data() + 4));
    // The next sequence number moves on.
    readSoFar_ = 0;
    ASSERT_TRUE(CheckRecord(first.records.at(0).payload, {1, 2, 3}));
    EXPECT_EQ(ReadAll({1, 2, 3}), 100u);
}

TEST_F(RecordingTest, StopKeepsTheValuesMeasured)
{
    StartMeasurement("#1;T1;T2;T3#", "#1;T;*;1;1;*;*#", 1000);
    clock.AdvanceMs(5);
    // A zero in the third field stops the measurement at 5 ms, after the samples at 0 to 5 ms; the
    // 100 ms that follow add nothing.
    ExpectAccepted(0x50, "#1;1;0;*#");
    clock.AdvanceMs(100);
    const Status s = ReadStatus();
    EXPECT_EQ(s.measured, 6u);
    EXPECT_EQ(s.word, kRunning & ~kDyn1Active);
    EXPECT_EQ(ReadAll({1, 2, 3}), 6u);
    // Defining the measurement again forgets them.
    ExpectAccepted(0x50, "#1;1;1;10#");
    EXPECT_EQ(ReadStatus().word, kTrigger1Active | kTrigger1WasActive | kTrigger1EventOccurred);
    EXPECT_EQ(module->State().valuesMeasured, 0u);
}

TEST_F(RecordingTest, ImmediateTimingDeliversLongRecordingsAsFastAsAsked)
{
    DeviceSettings device;
    device.sampleTiming = SampleTiming::Immediate;
    module->SetDevice(device);
    StartMeasurement("#1;T1;T2;T3#", "#1;T;*;1;10;*;*#", 100000);
    // The clock has not moved, yet all 100000 values are there; at one per 10 ms they would
    // otherwise need about 1000 seconds.
    EXPECT_EQ(ReadStatus().word & kDyn1BufferFull, kDyn1BufferFull);
    EXPECT_EQ(ReadAll({1, 2, 3}), 100000u);
}

TEST_F(RecordingTest, RecordSharesTheReplyWithStaticChannels)
{
    DeviceSettings device;
    device.sampleTiming = SampleTiming::Immediate;
    module->SetDevice(device);
    StartMeasurement("#1;T1;T2;T3#", "#1;T;*;1;1;*;*#", 1000);
    // The 0x60 record comes last, so it has to make do with the space the three static replies
    // leave.
    client->Send(BuildFrame(700, {{0x38, {2}}, {0x40, {0}}, {0x42, Bytes(16)}, {0x60, {0}}}));
    const std::optional<Bytes> datagram = client->Receive();
    ASSERT_TRUE(datagram);
    EXPECT_LE(datagram->size(), 800u);
    const std::optional<Reply> reply = ParseReply(*datagram);
    ASSERT_TRUE(reply);
    const Bytes& record = reply->records.at(3).payload;
    // 800 - 8 - 4 * 6 - 48 - 192 - 64 bytes left: an 8-byte record header and 38 values of 3 probes.
    ASSERT_GE(record.size(), 8u);
    EXPECT_EQ(Be16(record.data() + 4), 38u);
    EXPECT_TRUE(CheckRecord(record, {1, 2, 3}));
}

class RealTimeRecordingTest : public RecordingTest {
protected:
    // Replaces the fixture's usual start, so these tests wait for samples and do not call
    // AdvanceMs.
    void SetUp() override { StartModule({}, false); }
};

TEST_F(RealTimeRecordingTest, RecordingOnTheMonotonicClockCompletes)
{
    StartMeasurement("#1;T1;T7;T48#", "#1;T;*;1;0.1;*;*#", 500);
    // 500 samples at 0.1 ms take about 50 ms; the 30 seconds only bound the wait if samples stop
    // coming.
    EXPECT_EQ(ReadAll({1, 7, 48}, 500, std::chrono::seconds(30)), 500u);
    EXPECT_EQ(ReadStatus().word & (kDyn1BufferFull | kDyn1Active), kDyn1BufferFull);
}

} // namespace
} // namespace simtest
