// The bounded buffer between the tracing threads and the writer: whole lines in order, and a
// full buffer drops and counts instead of waiting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CKelTraceRing.h"

namespace {

using Entries = std::vector<std::string>;

// What Take hands out, dropped counts shown as "<N dropped>".
Entries TakeAll(CKelTraceRing& ring, uint32_t chunk = 4096)
{
    Entries entries;
    std::vector<uint8_t> out(chunk);
    for (uint32_t taken = ring.Take(out.data(), chunk); taken != 0;
         taken = ring.Take(out.data(), chunk)) {
        CKelTraceRing::Walk(
            out.data(), taken,
            [&](const char* text, uint32_t length) { entries.emplace_back(text, length); },
            [&](uint32_t count) { entries.push_back("<" + std::to_string(count) + " dropped>"); });
    }
    return entries;
}

bool Push(CKelTraceRing& ring, const std::string& line)
{
    return ring.Push(line.data(), static_cast<uint32_t>(line.size()));
}

}  // namespace

TEST(CKelTraceRingTest, LinesComeOutWholeAndInOrderAcrossTheEnd)
{
    // 3 entries of 4 + 9 bytes fit, so every round wraps at another place.
    CKelTraceRing ring(40);
    int next = 0;
    for (int round = 0; round < 50; ++round) {
        Entries expected;
        for (int i = 0; i < 3; ++i) {
            const std::string line = "line " + std::to_string(1000 + next++);
            ASSERT_TRUE(Push(ring, line)) << line;
            expected.push_back(line);
        }
        ASSERT_EQ(TakeAll(ring), expected) << "round " << round;
    }
}

TEST(CKelTraceRingTest, AFullBufferDropsAndCountsInFrontOfTheNextLine)
{
    CKelTraceRing ring(3 * (CKelTraceRing::kHeaderSize + 6));
    for (const char* line : {"line-1", "line-2", "line-3"})
        ASSERT_TRUE(Push(ring, line));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(Push(ring, "lost-x"));
    EXPECT_EQ(TakeAll(ring), (Entries{"line-1", "line-2", "line-3", "<5 dropped>"}));
    // The count was handed out once.
    ASSERT_TRUE(Push(ring, "line-4"));
    EXPECT_EQ(TakeAll(ring), (Entries{"line-4"}));
}

TEST(CKelTraceRingTest, TheCountGoesWhereTheLinesWentMissing)
{
    CKelTraceRing ring(2 * (CKelTraceRing::kHeaderSize + 6) + CKelTraceRing::kHeaderSize);
    ASSERT_TRUE(Push(ring, "line-1"));
    ASSERT_TRUE(Push(ring, "line-2"));
    EXPECT_FALSE(Push(ring, "lost-1"));
    // The writer takes the oldest line only: room for the count and one more line.
    std::vector<uint8_t> out(CKelTraceRing::kHeaderSize + 6);
    ASSERT_EQ(ring.Take(out.data(), static_cast<uint32_t>(out.size())), out.size());
    ASSERT_TRUE(Push(ring, "line-3"));
    EXPECT_EQ(TakeAll(ring), (Entries{"line-2", "<1 dropped>", "line-3"}));
}

TEST(CKelTraceRingTest, TakeHandsOutWholeEntriesOnly)
{
    CKelTraceRing ring(100);
    Push(ring, "first line");
    Push(ring, "second");
    std::vector<uint8_t> out(CKelTraceRing::kHeaderSize + 12);
    const uint32_t taken = ring.Take(out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(taken, CKelTraceRing::kHeaderSize + 10);
    std::vector<uint8_t> tooSmall(CKelTraceRing::kHeaderSize + 2);
    EXPECT_EQ(ring.Take(tooSmall.data(), static_cast<uint32_t>(tooSmall.size())), 0u);
    EXPECT_EQ(TakeAll(ring), (Entries{"second"}));
}

TEST(CKelTraceRingTest, ALineLargerThanTheBufferIsDroppedAndCounted)
{
    CKelTraceRing ring(16);
    EXPECT_FALSE(Push(ring, std::string(64, 'x')));
    EXPECT_EQ(TakeAll(ring), (Entries{"<1 dropped>"}));
}
