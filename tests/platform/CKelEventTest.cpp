/*
 * Checks that a wait which ends on a signal also uses that signal up, for one event and for a
 * pair. The fixture creates two fresh events per test, and waits of zero length then probe whether
 * a signal is still pending. Limits are given either in milliseconds or as a deadline on the
 * KelMonotonicNs clock, and both forms must give the same results. One test blocks a second thread
 * in the wait before it signals, and the last uses an event that was never created.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CKelEvent.h"
#include "KelBlockedThread.h"
#include "KelClock.h"

namespace {

struct EventPairTest : ::testing::Test {
    CKelEvent a;
    CKelEvent b;
    void SetUp() override { ASSERT_TRUE(a.Create() && b.Create()); }
};

}  // namespace

TEST_F(EventPairTest, AWaitTakesTheSignalItEnds)
{
    EXPECT_EQ(a.Wait(0), EKelWait::Timeout);
    a.Set();
    a.Set();  // two signals before a wait still count as one
    EXPECT_EQ(a.Wait(0), EKelWait::First);
    EXPECT_EQ(a.Wait(0), EKelWait::Timeout);
    KelSignalCallerEvent(a.NativeHandle());  // the way a caller's event is signalled
    EXPECT_EQ(a.Wait(KEL_WAIT_INFINITE), EKelWait::First);
}

TEST_F(EventPairTest, FirstOfTwoWinsAndOnlyItIsReset)
{
    // Ten seconds ahead, so that a wait which misses its signal ends as a Timeout mismatch instead
    // of hanging the test.
    const uint64_t soon = KelMonotonicNs() + 10'000'000'000u;
    struct Case {
        bool setA, setB;
        EKelWait first, second;
    };
    const Case cases[] = {
        {true, true, EKelWait::First, EKelWait::Second},
        {false, true, EKelWait::Second, EKelWait::Timeout},
        {true, false, EKelWait::First, EKelWait::Timeout},
        {false, false, EKelWait::Timeout, EKelWait::Timeout},
    };
    for (const Case& c : cases) {
        if (c.setA)
            a.Set();
        if (c.setB)
            b.Set();
        // With both set, this wait reports a and leaves b pending, so the next one reports Second.
        // With b alone, this one reports Second and the next finds nothing.
        EXPECT_EQ(CKelEvent::WaitTwo(a, b, 0), c.first);
        EXPECT_EQ(CKelEvent::WaitTwo(a, b, 0), c.second);
        if (c.setA)
            a.Set();
        if (c.setB)
            b.Set();
        // With neither event set the deadline is 0, long past, so that case does not sit out the
        // ten seconds.
        EXPECT_EQ(CKelEvent::WaitTwoUntil(a, b, c.setA || c.setB ? soon : 0), c.first);
        EXPECT_EQ(CKelEvent::WaitTwoUntil(a, b, 0), c.second);
    }
}

TEST_F(EventPairTest, ASignalPendingAtAPastDeadlineIsStillTaken)
{
    a.Set();
    EXPECT_EQ(a.WaitUntil(0), EKelWait::First);
    EXPECT_EQ(a.WaitUntil(0), EKelWait::Timeout);
}

TEST_F(EventPairTest, TimeLimitsAreKept)
{
    const uint64_t start = KelMonotonicNs();
    EXPECT_EQ(a.Wait(20), EKelWait::Timeout);
    EXPECT_GE(KelMonotonicNs() - start, 20'000'000u);
    // A wait cut down to 5 whole milliseconds would return half a millisecond early and fail the
    // check against the deadline.
    const uint64_t deadline = KelMonotonicNs() + 5'500'000u;  // not a whole millisecond
    EXPECT_EQ(CKelEvent::WaitTwoUntil(a, b, deadline), EKelWait::Timeout);
    EXPECT_GE(KelMonotonicNs(), deadline);
}

TEST_F(EventPairTest, AnotherThreadEndsAWaitInProgress)
{
    struct Case {
        uint64_t deadlineNs;  // 0: a wait in milliseconds without limit
        bool setSecond;
    };
    const Case cases[] = {{0, false}, {0, true}, {KelMonotonicNs() + 60'000'000'000u, true}};
    for (const Case& c : cases) {
        std::atomic<pid_t> waiter{0};
        // Starts as a value no case expects. The waiter writes it without a lock, so it may be
        // read only after the join.
        EKelWait result = EKelWait::Failed;
        std::thread thread([&] {
            PublishThreadId(waiter);
            result = c.deadlineNs == 0 ? CKelEvent::WaitTwo(a, b, KEL_WAIT_INFINITE)
                                       : CKelEvent::WaitTwoUntil(a, b, c.deadlineNs);
        });
        // Signalling before the thread blocks would only repeat the pending-signal case. A failure
        // here must not return from the test either, because destroying a thread that is not
        // joined terminates the process.
        EXPECT_TRUE(WaitUntilBlocked(waiter));
        (c.setSecond ? b : a).Set();
        thread.join();
        EXPECT_EQ(result, c.setSecond ? EKelWait::Second : EKelWait::First);
    }
}

TEST(CKelEventTest, UnusableEventsFailAndBadCallerHandlesAreIgnored)
{
    CKelEvent never;
    CKelEvent other;
    ASSERT_TRUE(other.Create());
    never.Set();
    EXPECT_EQ(never.Wait(10), EKelWait::Failed);
    // One usable event is not enough: the pair fails at once, even though a wait on the other
    // alone would be valid.
    EXPECT_EQ(CKelEvent::WaitTwo(other, never, 10), EKelWait::Failed);
    EXPECT_FALSE(never.TryReset());
    KelSignalCallerEvent(-1);
    KelSignalCallerEvent(0x7FFFFFFFFFFF);
}
