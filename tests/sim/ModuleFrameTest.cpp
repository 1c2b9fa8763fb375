/*
 * Checks how the module takes requests apart and builds replies, byte by byte where the layout
 * matters. Well-formed frames must give one reply record for each request record, in the same
 * order and within the maximum reply size. Malformed ones must be counted and dropped without a
 * reply and without disturbing the next request. The random test at the end joins both sides by
 * checking that the counters account for every datagram received.
 */
#include <gtest/gtest.h>

#include <random>

#include "SimFixture.h"
#include "ostrelsim/Values.h"

namespace simtest {
namespace {

using ostrelsim::Counters;

class FrameTest : public SimFixture {};

TEST_F(FrameTest, ProbeIsAnsweredWithSequenceOneAndItsTryIndex)
{
    client->Send(ProbeFrame(3));
    const std::optional<Bytes> reply = client->Receive();
    ASSERT_TRUE(reply);
    // The total length in byte 3 is 0x0E, the 14 bytes listed here, and byte 5 repeats the probe's
    // try index 3.
    EXPECT_EQ(*reply, (Bytes{0x5A, 0x01, 0x00, 0x0E, 0x01, 0x03, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0E}));
    EXPECT_EQ(module->GetCounters().probesAnswered, 1u);
}

TEST_F(FrameTest, WithoutTryEchoTheReplyFlagIsZero)
{
    ostrelsim::DeviceSettings device;
    device.echoTryIndex = false;
    module->SetDevice(device);
    client->Send(ProbeFrame(0));
    const std::optional<Bytes> probeReply = client->Receive();
    ASSERT_TRUE(probeReply);
    EXPECT_EQ((*probeReply)[4], 0);
    EXPECT_EQ(client->Exchange(10, {{0x44, {}}}, 2).tryEcho, 0);
}

TEST_F(FrameTest, OneReplyRecordPerRequestRecordInOrder)
{
    ostrelsim::DeviceSettings device;
    device.staticTestMode = true;
    device.faultyProbe = 7;
    device.faultCode = 0x31;
    module->SetDevice(device);
    Bytes outputs(16, 0);
    // Output n is bit (n - 1) % 8 of byte (n - 1) / 8, so output 128 is the top bit of byte 15.
    outputs[0] = 0x01;   // output 1
    outputs[15] = 0x80;  // output 128
    const Reply reply = client->Exchange(0x1234, {{0x38, {2}}, {0x40, {0}}, {0x42, outputs}}, 4);
    EXPECT_EQ(reply.tryEcho, 1);
    EXPECT_EQ(reply.tryIndex, 4);
    ASSERT_EQ(reply.records.size(), 3u);

    EXPECT_EQ(reply.records[0].channel, 0x38);
    Bytes status(48, 0);
    // The status has one byte per probe counted from zero, so probe 7 reports its fault code in
    // byte 6.
    status[6] = 0x31;
    EXPECT_EQ(reply.records[0].payload, status);

    EXPECT_EQ(reply.records[1].channel, 0x40);
    ASSERT_EQ(reply.records[1].payload.size(), 48u * 4);
    for (uint32_t probe = 1; probe <= 48; ++probe)
        EXPECT_EQ(static_cast<int32_t>(Le32(&reply.records[1].payload[4 * (probe - 1)])),
                  ostrelsim::StaticTestValue(probe));

    EXPECT_EQ(reply.records[2].channel, 0x42);
    Bytes bitIo(64, 0);
    // The reply shows the 16 output bytes first and the input bytes from offset 16. With mirroring
    // on, each output reappears 16 bytes later.
    bitIo[0] = bitIo[16] = 0x01;
    bitIo[15] = bitIo[31] = 0x80;
    EXPECT_EQ(reply.records[2].payload, bitIo);
}

TEST_F(FrameTest, StaticValuesFollowTheirWaveformsOverTime)
{
    // AdvanceMs takes a step, not a time, so the difference to the previous point is passed: 0,
    // 1234 and then 4321 ms.
    uint64_t elapsedMs = 0;
    for (const uint64_t atMs : {0u, 1234u, 5555u}) {
        clock.AdvanceMs(static_cast<double>(atMs - elapsedMs));
        elapsedMs = atMs;
        const Reply reply = Request({{0x40, {0}}});
        ASSERT_EQ(reply.records.size(), 1u);
        ASSERT_EQ(reply.records[0].payload.size(), 48u * 4);
        for (uint32_t probe = 1; probe <= 48; ++probe)
            EXPECT_EQ(static_cast<int32_t>(Le32(&reply.records[0].payload[4 * (probe - 1)])),
                      ostrelsim::StaticValue(probe, elapsedMs))
                << "probe " << probe << " at " << elapsedMs << " ms";
    }
}

TEST_F(FrameTest, InputsFollowOutputsOrShowFixedInputs)
{
    Bytes outputs(64, 0);
    outputs[2] = 0x5A;
    outputs[20] = 0xFF;  // beyond output 128: kept, not mirrored
    Bytes expected(64, 0);
    expected[2] = expected[18] = 0x5A;
    EXPECT_EQ(Request({{0x42, outputs}}).records.at(0).payload, expected);
    EXPECT_EQ(module->State().outputs[20], 0xFF);

    ostrelsim::DeviceSettings device;
    device.mirrorInputs = false;
    device.fixedInputs[0] = 0x81;
    module->SetDevice(device);
    // With mirroring off the input half shows only the fixed inputs: byte 18 no longer follows
    // output byte 2, and fixed input byte 0 appears at offset 16. The outputs are still echoed.
    expected[18] = 0;
    expected[16] = 0x81;
    EXPECT_EQ(Request({{0x42, outputs}}).records.at(0).payload, expected);
}

TEST_F(FrameTest, UnknownBinaryOpcodeGetsAnErrorReply)
{
    // An unknown opcode affects its own record only; the status request behind it is still
    // answered in second place.
    const Reply reply = Request({{0x7E, {1, 2, 3}}, {0x44, {}}});
    ASSERT_EQ(reply.records.size(), 2u);
    EXPECT_EQ(AsText(reply.records[0].payload), "#1#");
    EXPECT_EQ(reply.records[1].payload.size(), 12u);
}

TEST_F(FrameTest, RepliesNeverExceedTheMaximumReplySize)
{
    ostrelsim::DeviceSettings device;
    device.maxReplySize = 100;
    module->SetDevice(device);
    const Bytes frame = BuildFrame(10, {{0x38, {2}}, {0x40, {0}}});
    client->Send(frame);
    const std::optional<Bytes> datagram = client->Receive();
    ASSERT_TRUE(datagram);
    // The 8-byte header, two 6-byte record headers and 48 status bytes take 68 of the 100 bytes.
    // The second record is shortened to whole 4-byte values instead of being left out.
    EXPECT_EQ(datagram->size(), 100u);
    const std::optional<Reply> reply = ParseReply(*datagram);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->records[0].payload.size(), 48u);
    EXPECT_EQ(reply->records[1].payload.size(), 32u);  // 8 values fit in the 32 bytes left
}

struct MalformedCase {
    const char* name;
    Bytes datagram;

    friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

// Works on its own copy of the frame, and at() throws if a case names an index outside it.
Bytes Modified(Bytes frame, std::size_t index, uint8_t value)
{
    frame.at(index) = value;
    return frame;
}

Bytes Good() { return BuildFrame(10, {{0x44, {}}, {0x40, {0}}}); }

class MalformedTest : public SimFixture, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, IsDroppedAndCountedAndTheNextRequestAnswered)
{
    client->Send(GetParam().datagram);
    // A good request follows at once, so the single reply received proves that the bad datagram
    // was passed over and the module went on.
    client->Send(Good());
    const std::optional<Bytes> reply = client->Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(ParseReply(*reply)->records.size(), 2u);
    EXPECT_FALSE(client->Receive(std::chrono::milliseconds(50)));
    const Counters c = module->GetCounters();
    EXPECT_EQ(c.malformedDropped, 1u);
    EXPECT_EQ(c.requestsReceived, 1u);
}

// Good() is 21 bytes long: an 8-byte header, two 6-byte record headers and one payload byte at
// offset 20. Nine records would need 62 bytes for headers alone. An offset of 0x15 leaves byte 20
// unused, and a length of 9 would end at 29. "NoRecords" also sets the total length to 8, so that
// only the missing records are wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTest,
    ::testing::Values(MalformedCase{"Empty", {}}, MalformedCase{"ShorterThanHeader", {0x5A, 1, 0, 7, 0, 0, 0}},
                      MalformedCase{"BadStartMark", Modified(Good(), 0, 0x5B)},
                      MalformedCase{"NoRecords", Modified(Modified(Good(), 1, 0), 3, 8)},
                      MalformedCase{"TotalLengthOneShort", Modified(Good(), 3, static_cast<uint8_t>(Good().size() - 1))},
                      MalformedCase{"TotalLengthOneLong", Modified(Good(), 3, static_cast<uint8_t>(Good().size() + 1))},
                      MalformedCase{"MoreRecordsThanFit", Modified(Good(), 1, 9)},
                      MalformedCase{"OffsetWithGap", Modified(Good(), 8 + 6 + 5, 0x15)},
                      MalformedCase{"PayloadBeyondDatagram", Modified(Good(), 8 + 6 + 3, 0x09)}),
    [](const ::testing::TestParamInfo<MalformedCase>& c) { return c.param.name; });

TEST_F(FrameTest, RandomDatagramsNeverStopTheModule)
{
    // The fixed seed gives the same datagrams on every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    uint64_t sent = 0;
    for (int batch = 0; batch < 30; ++batch) {
        // In batches, so that the socket's queue never overflows while the module catches up.
        for (int i = 0; i < 100; ++i, ++sent) {
            // Mostly mutated frames, so that the checks behind the start mark are reached too.
            Bytes datagram = i % 3 == 0 ? BuildFrame(10, {{0x60, {0}}, {0x22, Text("#1;T1#")}}) : Bytes(random() % 64);
            for (uint8_t& byte : datagram)
                byte = random() % 4 == 0 ? static_cast<uint8_t>(random()) : byte;
            if (!datagram.empty() && i % 2 == 0)
                datagram[0] = 0x5A;
            client->Send(datagram);
        }
        // Waits for the running total, so the next batch starts only after the module has received
        // all earlier datagrams.
        ASSERT_TRUE(module->WaitFor([&](const Counters& c) { return c.datagramsReceived >= sent; },
                                    std::chrono::seconds(10)));
        // Discards whatever replies have arrived, since some mutated frames may still be valid
        // requests; a zero timeout ends the loop when none is waiting.
        while (client->Receive(std::chrono::milliseconds(0))) {
        }
    }
    EXPECT_EQ(client->Exchange(4242, {{0x44, {}}}).records.size(), 1u);
    const Counters c = module->GetCounters();
    EXPECT_GT(c.malformedDropped, 1000u);
    // Each datagram falls into exactly one of the three classes, so none is counted twice or lost.
    EXPECT_EQ(c.malformedDropped + c.requestsReceived + c.probesReceived, c.datagramsReceived);
}

} // namespace
} // namespace simtest
