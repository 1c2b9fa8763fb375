/*
 * Checks starting, stopping and restarting a CThreadBase, using a worker that sleeps on an event
 * until Wake sets it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "CKelEvent.h"
#include "CThreadBase.h"

namespace {

// A worker that waits on its wake event until it is stopped, counting its runs and wakes.
class Worker : public CThreadBase {
public:
    Worker() { m_event.Create(); }
    // Stops here because the thread uses m_event and the overrides, which are gone by the time the
    // base destructor runs.
    ~Worker() override { Stop(); }
    std::atomic<int> runs{0};
    std::atomic<int> wakes{0};
    std::atomic<bool> sawStopAtStart{false};
    CKelEvent started;

protected:
    void Run() override
    {
        sawStopAtStart = StopRequested();
        ++runs;
        started.Set();
        // The wait has no time-out, so a stop is noticed only because Wake sets the event; the
        // flag is then tested again.
        while (!StopRequested())
            m_event.Wait(KEL_WAIT_INFINITE);
    }
    void Wake() override
    {
        ++wakes;
        m_event.Set();
    }

private:
    CKelEvent m_event;
};

}  // namespace

TEST(CThreadBaseTest, StopWithoutStartSucceedsWithoutWaking)
{
    Worker worker;
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(worker.wakes, 0);
}

TEST(CThreadBaseTest, SecondStartIsRefusedWhileTheFirstRuns)
{
    Worker worker;
    ASSERT_TRUE(worker.started.Create());
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    // Makes sure Run has been entered before the stop, so that the count of one run is certain.
    ASSERT_EQ(worker.started.Wait(10000), EKelWait::First);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(worker.runs, 1);
    EXPECT_EQ(worker.wakes, 1);
    EXPECT_FALSE(worker.IsRunning());
}

TEST(CThreadBaseTest, RestartRunsWithAClearStopFlag)
{
    Worker worker;
    ASSERT_TRUE(worker.started.Create());
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(worker.started.Wait(10000), EKelWait::First);
    ASSERT_TRUE(worker.Stop());
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(worker.started.Wait(10000), EKelWait::First);
    // Holds what the second Run saw on entry: the earlier stop request must not carry over.
    EXPECT_FALSE(worker.sawStopAtStart);
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(worker.runs, 2);
}
