// A running device survives every fault of the simulated module, with counters that tell what
// happened.
#include <ostream>

#include "SimFixture.h"

namespace {

// Injects faults into the simulated module's replies and checks that a running device recovers,
// comparing the library's counters with the simulator's own. Faults are mostly set before the
// exchange starts, so that the first replies already meet them. Channel 0x40 signals `values` and
// the device opcode signals `trouble`, so a test can wait for data or for an error report.
// SimDevice opens the device before each test and stops it afterwards. The silence test sets its
// channel up itself because it needs shorter times than Start() passes.
class FaultyModuleTest : public SimDevice {
protected:
    void Start(uint32_t responseTimeout = 20)
    {
        ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x40, 1, &m_dummy, 1024), KEL_STATUS_SUCCESS);
        ASSERT_EQ(KEL_SetNotificationEvent(handle, 0x40, values.Handle()), KEL_STATUS_SUCCESS);
        ASSERT_EQ(KEL_SetNotificationEvent(handle, KEL_OPCODE_DEVICE, trouble.Handle()),
                  KEL_STATUS_SUCCESS);
        ASSERT_EQ(KEL_Start(handle, 1, 5000, 10, responseTimeout), KEL_STATUS_SUCCESS);
    }
    // Waits for n value notifications.
    void WaitForValues(int n)
    {
        // A fatal assertion leaves only this helper, so after a failed wait the calling test still
        // runs its remaining checks.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(values.Wait()) << "after " << i << " notifications";
    }
    NotificationEvent values;
    NotificationEvent trouble;

private:
    uint8_t m_dummy = 0;
};

// The pointer to member picks the one share to set; the other faults keep their defaults. The seed
// is fixed so that runs do not differ by it.
ostrelsim::FaultSettings Share(double ostrelsim::FaultSettings::*field, double share)
{
    ostrelsim::FaultSettings faults;
    faults.seed = 42;
    faults.*field = share;
    return faults;
}

// One fault at a time: values keep arriving, the module injected the fault, and the device's
// reply counter tells whether replies had to be rejected.
struct FaultCase {
    const char* name;
    double ostrelsim::FaultSettings::*share;
    double value;
    // Must be above zero after the run, or the case would pass without its fault ever having
    // happened.
    uint64_t ostrelsim::Counters::*injected;
    // kEither leaves the reply error counter unchecked, for faults where rejects may or may not
    // occur.
    enum { kNoRejects, kRejects, kEither } rejects;
};

// Half of the replies at most are dropped, since values must still get through; garbage and
// duplicates leave the real reply in place and can go to 1.0.
const FaultCase kFaultCases[] = {
    {"Drop", &ostrelsim::FaultSettings::dropShare, 0.5, &ostrelsim::Counters::repliesDropped,
     FaultCase::kNoRejects},
    {"Garbage", &ostrelsim::FaultSettings::garbageShare, 1.0,
     &ostrelsim::Counters::garbageInjected, FaultCase::kEither},
    {"Duplicate", &ostrelsim::FaultSettings::duplicateShare, 1.0,
     &ostrelsim::Counters::repliesDuplicated, FaultCase::kEither},
    {"OldTryIndex", &ostrelsim::FaultSettings::oldTryIndexShare, 0.3,
     &ostrelsim::Counters::oldTryIndexInjected, FaultCase::kRejects},
    {"Delay", &ostrelsim::FaultSettings::delayShare, 0.3, &ostrelsim::Counters::repliesDelayed,
     FaultCase::kEither},
};

// Test names show the fault alone.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneFaultTest : public FaultyModuleTest, public ::testing::WithParamInterface<FaultCase> {};

}  // namespace

TEST_P(OneFaultTest, ValuesKeepArriving)
{
    const FaultCase& c = GetParam();
    ostrelsim::FaultSettings faults = Share(c.share, c.value);
    // Set for each case but used by Delay: 40 is twice the response timeout of 20 that Start()
    // passes by default, so a delayed reply comes after the device has stopped waiting for it.
    faults.delayMs = 40;
    module.SetFaults(faults);
    Start();
    WaitForValues(30);
    EXPECT_GT(module.GetCounters().*c.injected, 0u);
    const DeviceCounters counters = ReadCounters(handle);
    EXPECT_EQ(counters.discarded, 0u);
    if (c.rejects == FaultCase::kNoRejects) {
        EXPECT_EQ(counters.replyErrors, 0u);
    }
    if (c.rejects == FaultCase::kRejects) {
        EXPECT_GE(counters.replyErrors, 1u);
    }
}

// The case name becomes the end of the test's name, as in
// Faults/OneFaultTest.ValuesKeepArriving/Drop, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, OneFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FaultyModuleTest, WrongSequenceNumbersAreCountedAndReported)
{
    module.SetFaults(Share(&ostrelsim::FaultSettings::wrongSequenceShare, 1.0));
    Start();
    ASSERT_TRUE(trouble.Wait());
    EXPECT_GE(ReadCounters(handle).replyErrors, 1u);
    // Clears the fault while the exchange runs: values must come without another KEL_Start.
    module.SetFaults({});
    WaitForValues(5);
}

TEST_F(FaultyModuleTest, SilenceIsReportedAfterTheDisconnectTimeoutAndTheDeviceComesBack)
{
    ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x40, 1, "", 1024), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetNotificationEvent(handle, 0x40, values.Handle()), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetNotificationEvent(handle, KEL_OPCODE_DEVICE, trouble.Handle()),
              KEL_STATUS_SUCCESS);
    // The 50 here is the limit that lastMsg is compared with below; Start() would pass 5000 and
    // make the silence last far longer.
    ASSERT_EQ(KEL_Start(handle, 1, 50, 2, 10), KEL_STATUS_SUCCESS);
    // One value first, so that the silence interrupts a working exchange.
    WaitForValues(1);
    module.SetSilent(true);
    ASSERT_TRUE(trouble.Wait());
    EXPECT_GE(ReadCounters(handle).lastMsg, 50u);
    module.SetSilent(false);
    WaitForValues(3);
    EXPECT_LT(ReadCounters(handle).lastMsg, 50u);
}

TEST_F(FaultyModuleTest, RecordsForARemovedChannelAreCountedPerChannel)
{
    ostrelsim::FaultSettings faults = Share(&ostrelsim::FaultSettings::delayShare, 1.0);
    faults.delayMs = 1000;  // the reply is still under way when the channel goes
    module.SetFaults(faults);
    // The response timeout of 5000 outlasts the delay of 1000, so the late reply is still accepted
    // as the answer to its request.
    Start(5000);
    // Without this wait the channel could be gone before any request asked for it, and nothing
    // would be discarded.
    ASSERT_TRUE(module.WaitFor([](const ostrelsim::Counters& c) { return c.requestsReceived >= 1; },
                               std::chrono::seconds(10)));
    ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x40, 1, nullptr, 1024), KEL_STATUS_SUCCESS);
    ASSERT_EQ(KEL_SetupStaticChannel(handle, 0x42, 1, "", 64), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(trouble.Wait());
    const DeviceCounters counters = ReadCounters(handle);
    EXPECT_EQ(counters.discarded, 1u);
    EXPECT_EQ(counters.byChannel[0x40], 1u);
    // This read is made for its flag 0x10, after which the next read must find the discard count
    // at 0.
    ReadCounters(handle, 0x10);
    EXPECT_EQ(ReadCounters(handle).discarded, 0u);
}

TEST_F(FaultyModuleTest, EveryFaultAtOnce)
{
    ostrelsim::FaultSettings faults;
    faults.seed = 7;
    faults.dropShare = 0.1;
    faults.delayShare = 0.1;
    faults.delayMs = 30;
    faults.duplicateShare = 0.1;
    faults.garbageShare = 0.2;
    faults.wrongSequenceShare = 0.05;
    faults.oldTryIndexShare = 0.05;
    module.SetFaults(faults);
    Start();
    WaitForValues(50);
    const ostrelsim::Counters sim = module.GetCounters();
    // Only the sum is checked, as no single fault with a share of 0.1 is certain to occur.
    EXPECT_GT(sim.repliesDropped + sim.repliesDelayed + sim.repliesDuplicated, 0u);
    KEL_STATUS status = 0;
    EXPECT_EQ(Command(handle, 0x05, "#1#", &status, 10000).front(), '#');
    EXPECT_EQ(status, KEL_STATUS_SUCCESS);
}
