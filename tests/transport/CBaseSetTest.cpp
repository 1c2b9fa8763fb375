/*
 * Checks the order, the refusal of duplicates and above all the ownership rules of CBaseSet. The
 * elements count their own destructions in an int of the fixture, so a test can tell an element
 * that was given back from one that was destroyed. The tests start from three elements inserted in
 * descending address order, which makes the set's own ordering visible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "CBaseSet.h"

namespace {

// Counts its destructions, so that ownership can be seen.
struct SCounted {
    explicit SCounted(int& destroyed) : m_destroyed(destroyed) {}
    ~SCounted() { ++m_destroyed; }
    int& m_destroyed;
};

class BaseSetTest : public ::testing::Test {
protected:
    // Three elements, inserted in descending identity so that set order differs from it.
    void FillDescending()
    {
        for (auto& element : elements)
            element = new SCounted(destroyed);
        std::sort(elements.begin(), elements.end(), std::greater<SCounted*>());
        for (SCounted* element : elements)
            ASSERT_TRUE(set.Insert(element));
    }

    // Declared before `set` and so destroyed after it: elements still in the set at the end can
    // count themselves safely.
    int destroyed = 0;
    std::array<SCounted*, 3> elements{};
    CBaseSet<SCounted> set;
};

TEST_F(BaseSetTest, OrdersByIdentityAndWalksWithNextAndAt)
{
    FillDescending();
    ASSERT_EQ(set.Count(), 3u);
    std::sort(elements.begin(), elements.end());
    // A null argument asks for the first element, and the walk ends when Next returns null.
    const SCounted* walked = set.Next(nullptr);
    for (size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(set.At(i), elements[i]);
        EXPECT_EQ(walked, elements[i]);
        walked = set.Next(walked);
    }
    EXPECT_EQ(walked, nullptr);
    EXPECT_EQ(set.At(3), nullptr);
}

TEST_F(BaseSetTest, InsertRefusesAnElementAlreadyPresent)
{
    FillDescending();
    EXPECT_FALSE(set.Insert(elements[1]));
    EXPECT_EQ(set.Count(), 3u);
}

TEST_F(BaseSetTest, RemoveAndTakeFirstGiveUpOwnershipDeleteDestroys)
{
    FillDescending();
    // Both pointers are kept because these two leave the set undestroyed and the test must delete
    // them.
    SCounted* lowest = *std::min_element(elements.begin(), elements.end());
    SCounted* highest = *std::max_element(elements.begin(), elements.end());

    EXPECT_TRUE(set.Remove(highest));
    EXPECT_FALSE(set.Remove(highest));
    EXPECT_EQ(set.TakeFirst(), lowest);
    EXPECT_EQ(destroyed, 0);

    // With the lowest and highest gone, the middle element is the only one left, at index 0.
    SCounted* middle = set.At(0);
    EXPECT_TRUE(set.Delete(middle));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(set.Delete(lowest));  // absent: not destroyed
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_EQ(set.TakeFirst(), nullptr);
    delete lowest;
    delete highest;
}

TEST_F(BaseSetTest, DeleteAllAndDestructionDestroyEveryElement)
{
    FillDescending();
    set.DeleteAll();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(set.Count(), 0u);
    {
        CBaseSet<SCounted> scoped;
        scoped.Insert(new SCounted(destroyed));
        scoped.Insert(new SCounted(destroyed));
    }
    // Three from DeleteAll and two from the destructor of `scoped`.
    EXPECT_EQ(destroyed, 5);
}

}  // namespace
