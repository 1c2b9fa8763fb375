/*
 * Checks which removals destroy the values of an owning map, and the order in which a map is
 * walked by key and by index.
 */
#include <gtest/gtest.h>

#include "CBasePtrMap.h"

namespace {

// Keeps a live count in the caller's int, so that a test can see each destruction.
struct Counted {
    explicit Counted(int* alive) : m_alive(alive) { ++*m_alive; }
    ~Counted() { --*m_alive; }
    int* m_alive;
};

}  // namespace

TEST(CBasePtrMapTest, OwningMapDestroysOnRemoveKeyButNotOnRemoveValue)
{
    int alive = 0;
    auto* kept = new Counted(&alive);
    {
        CBasePtrMap<uint32_t, Counted, true> map;
        EXPECT_TRUE(map.Add(0x40, new Counted(&alive)));
        EXPECT_TRUE(map.Add(0x10, kept));
        EXPECT_TRUE(map.Add(0x38, new Counted(&alive)));
        EXPECT_FALSE(map.Add(0x40, kept));  // key taken
        EXPECT_EQ(alive, 3);
        EXPECT_TRUE(map.RemoveKey(0x40));
        EXPECT_EQ(alive, 2);
        EXPECT_FALSE(map.RemoveKey(0x40));
        // Removing by value hands kept back undestroyed, so the count stays at 2 and the test
        // deletes it at the end.
        EXPECT_TRUE(map.RemoveValue(kept));
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(map.Count(), 1u);
    }
    EXPECT_EQ(alive, 1);  // the map destroyed what it still held
    delete kept;
}

TEST(CBasePtrMapTest, WalksInAscendingKeyOrder)
{
    int a = 0, b = 0, c = 0;
    CBasePtrMap<uint32_t, int, false> map;
    map.Add(30, &c);
    map.Add(10, &a);
    map.Add(20, &b);
    uint32_t key = 0;
    int* value = nullptr;
    ASSERT_TRUE(map.GetFirst(key, value));
    EXPECT_EQ(key, 10u);
    ASSERT_TRUE(map.GetNext(key, value));
    EXPECT_EQ(value, &b);
    // No entry has key 15, so GetFrom moves on to 20 and writes that to key.
    key = 15;
    ASSERT_TRUE(map.GetFrom(key, value));
    EXPECT_EQ(key, 20u);
    key = 30;
    EXPECT_FALSE(map.GetNext(key, value));
    EXPECT_EQ(map.GetAt(2), &c);
    EXPECT_EQ(map.GetAt(3), nullptr);
}
