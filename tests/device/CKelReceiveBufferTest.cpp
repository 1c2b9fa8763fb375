/*
 * Feeds byte streams to a receive buffer and checks which of them it reports as a finished frame.
 * The fixture allocates the buffer and calls Expect with the record count, sequence number and try
 * index a reply must match. Append then scans what arrives, drops what cannot start such a reply,
 * and returns whether a frame is ready and how many replies were rejected. Expect also empties the
 * buffer, so it is called again before a new case. The last tests flood the buffer to check that
 * it stays within its allocated size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CKelReceiveBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A reply of one record for channel 0x40 with a two-byte payload, sequence 10.
Bytes Reply(uint8_t tryEcho = 0, uint8_t tryIndex = 0, uint16_t sequence = 10)
{
    // Total 0x10 is 16 = 8 + 6 + 2, and the payload offset 0x0E is 14, right behind the only
    // record header.
    return {0x5A, 0x01, 0x00, 0x10, tryEcho, tryIndex, static_cast<uint8_t>(sequence >> 8),
            static_cast<uint8_t>(sequence), 0x40, 0x00, 0x00, 0x02, 0x00, 0x0E, 0x11, 0x22};
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Fixture : ::testing::Test {
    CKelReceiveBuffer buffer;
    void SetUp() override
    {
        ASSERT_TRUE(buffer.Allocate(800));
        buffer.Expect(1, 10, 2, true);
    }
    CKelReceiveBuffer::SScan Feed(const Bytes& bytes)
    {
        return buffer.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

}  // namespace

using CKelReceiveBufferTest = Fixture;

TEST_F(CKelReceiveBufferTest, WholeReplyIsReady)
{
    EXPECT_TRUE(Feed(Reply()).frameReady);
    EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + 16), Reply());
}

TEST_F(CKelReceiveBufferTest, ReplySplitInsideTheHeaderIsAssembled)
{
    const Bytes reply = Reply();
    // Five bytes hold the total length but not the sequence number, so the header cannot be judged
    // yet.
    EXPECT_FALSE(Feed(Bytes(reply.begin(), reply.begin() + 5)).frameReady);
    EXPECT_TRUE(Feed(Bytes(reply.begin() + 5, reply.end())).frameReady);
    EXPECT_EQ(buffer.Data()[0], 0x5A);
}

TEST_F(CKelReceiveBufferTest, GarbageBeforeAReplyIsDropped)
{
    struct Case {
        const char* name;
        Bytes garbage;
        uint32_t mismatches;
    };
    const Case cases[] = {
        {"no start mark", {0x00, 0x13, 0x77}, 0},
        {"stray start mark, wrong count", {0x5A, 0x09, 0x5A, 0x07}, 0},
        // A start mark with the right count but another sequence is a rejected reply.
        {"stray start mark, wrong sequence", {0x5A, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0B}, 1},
        // Headers that match the frame but whose total length no frame can have.
        {"length beyond the buffer", {0x5A, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x0A}, 1},
        {"length below the record headers", {0x5A, 0x01, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x0A}, 1},
    };
    for (const Case& c : cases) {
        buffer.Expect(1, 10, 2, true);
        // Garbage and reply arrive in one piece, and rejecting a false header must not skip the
        // reply behind it. Of the bad lengths, 0x0D is 13, one below 8 + 6, and 0xFFFF exceeds the
        // 800 allocated.
        const auto scan = Feed(Concat(c.garbage, Reply()));
        EXPECT_TRUE(scan.frameReady) << c.name;
        EXPECT_EQ(scan.mismatches, c.mismatches) << c.name;
        EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + 16), Reply()) << c.name;
    }
}

TEST_F(CKelReceiveBufferTest, TryIndexIsCheckedOnlyWhenEchoed)
{
    struct Case {
        uint8_t echo;
        uint8_t tryIndex;
        bool accepted;
    };
    // The expected try is 2. Without the echo flag even index 7 is taken; with it, 1 and 0 belong
    // to earlier tries.
    const Case cases[] = {{0, 0, true}, {0, 7, true}, {1, 2, true}, {1, 1, false}, {1, 0, false}};
    for (const Case& c : cases) {
        buffer.Expect(1, 10, 2, true);
        const auto scan = Feed(Reply(c.echo, c.tryIndex));
        EXPECT_EQ(scan.frameReady, c.accepted) << int(c.echo) << "/" << int(c.tryIndex);
        EXPECT_EQ(scan.mismatches, c.accepted ? 0u : 1u);
    }
}

TEST_F(CKelReceiveBufferTest, BytesAfterAReadyFrameAreDroppedAndANewFrameStartsEmpty)
{
    ASSERT_TRUE(Feed(Reply()).frameReady);
    EXPECT_FALSE(Feed(Reply()).frameReady);  // already waiting: no second hand-over
    EXPECT_EQ(buffer.Fill(), 16u);
    buffer.Expect(1, 11, 0, true);
    EXPECT_EQ(buffer.Fill(), 0u);
    EXPECT_FALSE(buffer.FrameReady());
    EXPECT_TRUE(Feed(Reply(0, 0, 11)).frameReady);
}

TEST_F(CKelReceiveBufferTest, TotalLengthBeyondWhatArrivedWaits)
{
    Bytes reply = Reply();
    reply[3] = 0x11;  // one byte more than sent
    EXPECT_FALSE(Feed(reply).frameReady);
    EXPECT_TRUE(Feed({0x00}).frameReady);
}

TEST_F(CKelReceiveBufferTest, MoreThanTheBufferHoldsIsCutAndNothingOverflows)
{
    CKelReceiveBuffer small;
    ASSERT_TRUE(small.Allocate(20));
    small.Expect(1, 10, 0, true);
    // Each byte is a start mark, but the count behind it is 0x5A and not 1, so no header matches
    // and the 20 bytes have to be freed again and again.
    Bytes flood(5000, 0x5A);
    for (int i = 0; i < 10; ++i)
        small.Append(flood.data(), static_cast<uint32_t>(flood.size()));
    EXPECT_LE(small.Fill(), 20u);
    small.Expect(1, 10, 0, true);
    const Bytes reply = Reply();
    EXPECT_TRUE(small.Append(reply.data(), static_cast<uint32_t>(reply.size())).frameReady);
}

TEST_F(CKelReceiveBufferTest, ARandomFloodNeverReadsOutsideTheBuffer)
{
    uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        // From 1 to 900 bytes, so some rounds exceed the 800 the buffer holds. About a quarter of
        // the bytes are start marks, which gives the scan many false headers to judge.
        Bytes noise(1 + (seed % 900));
        for (auto& b : noise) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>((seed >> 16) % 4 == 0 ? 0x5A : seed >> 8);
        }
        buffer.Expect(static_cast<uint8_t>(noise[0] % 3), 10, 0, round % 7 == 0);
        Feed(noise);
        EXPECT_LE(buffer.Fill(), 800u);
    }
}
