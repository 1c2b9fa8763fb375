#include <gtest/gtest.h>

#include <thread>

#include "CKelEvent.h"
#include "KelClock.h"

TEST(Event, IsResetByTheWaitItEnds)
{
    CKelEvent event;
    ASSERT_TRUE(event.Create());
    EXPECT_EQ(event.Wait(0), EKelWait::Timeout);
    event.Set();
    event.Set();  // two signals before a wait still count as one
    EXPECT_EQ(event.Wait(0), EKelWait::First);
    EXPECT_EQ(event.Wait(10), EKelWait::Timeout);
}

TEST(Event, FirstOfTwoWinsAndOnlyItIsReset)
{
    CKelEvent a;
    CKelEvent b;
    ASSERT_TRUE(a.Create() && b.Create());
    a.Set();
    b.Set();
    EXPECT_EQ(CKelEvent::WaitTwo(a, b, 1000), EKelWait::First);
    EXPECT_EQ(CKelEvent::WaitTwo(a, b, 1000), EKelWait::Second);
    EXPECT_EQ(CKelEvent::WaitTwo(a, b, 0), EKelWait::Timeout);
    b.Set();
    EXPECT_EQ(CKelEvent::WaitTwoUntil(a, b, KelMonotonicNs() + 1'000'000'000u), EKelWait::Second);
}

TEST(Event, AnotherThreadEndsAWait)
{
    CKelEvent event;
    CKelEvent waiting;
    ASSERT_TRUE(event.Create() && waiting.Create());
    EKelWait result = EKelWait::Failed;
    std::thread waiter([&] {
        waiting.Set();
        result = event.Wait(KEL_WAIT_INFINITE);
    });
    ASSERT_EQ(waiting.Wait(10000), EKelWait::First);
    event.Set();
    waiter.join();
    EXPECT_EQ(result, EKelWait::First);
}

TEST(Event, DeadlineWaitsEndAtTheirDeadline)
{
    CKelEvent event;
    ASSERT_TRUE(event.Create());
    const uint64_t deadline = KelMonotonicNs() + 5'000'000u;
    EXPECT_EQ(event.WaitUntil(deadline), EKelWait::Timeout);
    EXPECT_GE(KelMonotonicNs(), deadline);
    EXPECT_EQ(event.WaitUntil(0), EKelWait::Timeout);  // long past
}

TEST(Event, UnusableEventsFail)
{
    CKelEvent never;
    EXPECT_EQ(never.Wait(10), EKelWait::Failed);
    KelSignalCallerEvent(-1);  // ignored
    KelSignalCallerEvent(0x7FFFFFFFFFFF);
}

TEST(Event, CallerEventsAreSignalledByWritingOne)
{
    CKelEvent event;
    ASSERT_TRUE(event.Create());
    KelSignalCallerEvent(event.NativeHandle());
    EXPECT_EQ(event.Wait(0), EKelWait::First);
}
