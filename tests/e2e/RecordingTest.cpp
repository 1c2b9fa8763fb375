// Recordings into caller buffers through the extended dynamic channel, against the simulated
// measuring system; every value is compared with what the module generated.
#include <atomic>

#include "SimFixture.h"
#include "ostrelsim/Values.h"

namespace {

// Records measurements into the caller's buffers and compares each value with the simulator's
// generator. A test calls Record(), then WaitUntilFull() with the same number of values, then
// ExpectEveryValue(); they share the buffers, the event and the callback count held by the
// fixture. The library writes to those buffers while the device runs, and TearDown stops it before
// the fixture's members are destroyed. The derived fixtures take samples immediately and give the
// module's replies and the library's buffers the same size limit.
ostrelsim::ModuleSettings Immediate(uint32_t maxReply)
{
    ostrelsim::ModuleSettings settings;
    settings.device.sampleTiming = ostrelsim::SampleTiming::Immediate;
    settings.device.maxReplySize = maxReply;
    return settings;
}

struct CallbackCount {
    // Atomic because the library's thread increments it while the test reads it.
    std::atomic<int> count{0};
    // Static, to fit the library's callback type; the object travels as the user data.
    static void Callback(uintptr_t self) { ++reinterpret_cast<CallbackCount*>(self)->count; }
};

class RecordingTest : public SimDevice {
protected:
    explicit RecordingTest(ostrelsim::ModuleSettings settings = ostrelsim::ModuleSettings{},
                       uint32_t bufferSize = 800)
        : SimDevice(std::move(settings), bufferSize)
    {
    }

    // Defines and starts a measurement of probes 1..probes with `values` values per probe.
    void Record(uint32_t probes, uint32_t values, const std::string& trigger, uint32_t period = 1)
    {
        // The exchange already runs while the measurement is defined and channel 0x60 is set up.
        ASSERT_EQ(KEL_Start(handle, period, 5000, 10, 20), KEL_STATUS_SUCCESS);
        // Three probes give "#1;T1;T2;T3", closed by the "#" added when it is sent.
        std::string list = "#1";
        for (uint32_t p = 1; p <= probes; ++p)
            list += ";T" + std::to_string(p);
        ASSERT_EQ(Command(handle, 0x22, list + "#"), "#0#");
        ASSERT_EQ(Command(handle, 0x32, "#1#"), "#0#");
        ASSERT_EQ(Command(handle, 0x30, trigger), "#0#");
        ASSERT_EQ(Command(handle, 0x50, "#1;1;1;" + std::to_string(values) + "#"), "#0#");
        ASSERT_EQ(KEL_SetupExtendedDynamicChannel(handle, 0x60, probes, 1, &m_dummy),
                  KEL_STATUS_SUCCESS);
        // Must come before the buffers are attached: resizing them later could leave the library
        // with pointers to freed memory. The fill exposes slots that were never written.
        buffers.assign(probes, std::vector<int32_t>(values, 0x7EEEEEEE));
        for (uint32_t p = 0; p < probes; ++p)
            ASSERT_EQ(KEL_AttachSubChannelBuffer(handle, 0x60, p, values * 4, buffers[p].data()),
                      KEL_STATUS_SUCCESS);
        // Event and callback are both set before command 0x31 starts the recording, so a short one
        // cannot finish unnoticed.
        ASSERT_EQ(KEL_SetNotificationEvent(handle, 0x60, full.Handle()), KEL_STATUS_SUCCESS);
        ASSERT_EQ(KEL_SetNotificationCallback(handle, 0x60, &CallbackCount::Callback,
                                              reinterpret_cast<uintptr_t>(&notifications)),
                  KEL_STATUS_SUCCESS);
        ASSERT_EQ(Command(handle, 0x31, "#1#"), "#0#");
    }

    // Waits for the full notification, checking that the position only rises meanwhile.
    void WaitUntilFull(uint32_t values)
    {
        uint32_t last = 0;
        bool done = false;
        // Each pass waits up to 1 ms for the event, which bounds the whole wait at about two
        // minutes or somewhat more, and samples the position in between.
        for (int i = 0; i < 120000 && !done; ++i) {
            done = full.event.Wait(1) == EKelWait::First;
            uint32_t position = 0;
            ASSERT_EQ(KEL_GetPosition(handle, 0x60, &position), KEL_STATUS_SUCCESS);
            // A position that fell would mean that data already reported was taken back or written
            // again.
            ASSERT_GE(position, last);
            last = position;
        }
        ASSERT_TRUE(done) << "position " << last;
        uint32_t position = 0;
        KEL_GetPosition(handle, 0x60, &position);
        // Bytes per probe: 2000 values give 8000.
        EXPECT_EQ(position, values * 4);
    }

    void ExpectEveryValue()
    {
        for (uint32_t p = 0; p < buffers.size(); ++p) {
            // One count per probe, so a shifted recording does not print a failure for each of its
            // values.
            uint32_t wrong = 0;
            for (uint32_t k = 0; k < buffers[p].size(); ++k)
                wrong += buffers[p][k] != ostrelsim::DynamicValue(p + 1, k) ? 1 : 0;
            EXPECT_EQ(wrong, 0u) << "T" << p + 1;
        }
    }

    std::vector<std::vector<int32_t>> buffers;
    NotificationEvent full;
    CallbackCount notifications;

private:
    uint8_t m_dummy = 0;
};

class LargeFramesRecordingTest : public RecordingTest {
protected:
    // The module's reply limit and the library's buffers are raised together, so that a full reply
    // of 8000 still fits.
    LargeFramesRecordingTest() : RecordingTest(Immediate(8000), 8000) {}
};

class DefaultFramesRecordingTest : public RecordingTest {
protected:
    DefaultFramesRecordingTest() : RecordingTest(Immediate(800), 800) {}
};

}  // namespace

TEST_F(RecordingTest, TimeControlledThreeProbes)
{
    Record(3, 2000, "#1;T;*;1;0.1;*;*#");
    WaitUntilFull(2000);
    ExpectEveryValue();
    EXPECT_EQ(notifications.count, 1);
    // Full, the channel is idle: the module is asked for nothing more.
    const uint64_t sent = module.GetCounters().dynamicValuesSent;
    // This round trip comes after the count was taken, giving the running exchange a chance to ask
    // for more values before the count is compared.
    EXPECT_EQ(Command(handle, 0x05, "#1#").front(), '#');
    EXPECT_EQ(module.GetCounters().dynamicValuesSent, sent);
    const uint32_t status = module.State().statusWord;
    // The module must also see its buffer as full, not only the library.
    EXPECT_TRUE(status & ostrelsim::kDyn1BufferFull);
}

TEST_F(RecordingTest, PositionControlledThreeProbes)
{
    Record(3, 300, "#1;P;T1;1;20;0;20000#");
    WaitUntilFull(300);
    ExpectEveryValue();
    EXPECT_EQ(notifications.count, 1);
}

TEST_F(DefaultFramesRecordingTest, FortyEightProbes)
{
    Record(48, 5000, "#1;T;*;1;0.1;*;*#", 0);
    WaitUntilFull(5000);
    ExpectEveryValue();
    EXPECT_EQ(notifications.count, 1);
}

TEST_F(LargeFramesRecordingTest, FortyEightProbesOfOneHundredThousandValues)
{
    // 48 probes of 100000 values at 4 bytes fill 19.2 million bytes of buffers.
    Record(48, 100000, "#1;T;*;1;0.1;*;*#", 0);
    WaitUntilFull(100000);
    ExpectEveryValue();
    EXPECT_EQ(notifications.count, 1);
}

TEST_F(LargeFramesRecordingTest, CompleteDespiteDroppedAndDuplicatedReplies)
{
    ostrelsim::FaultSettings faults;
    faults.seed = 5;
    faults.dropShare = 0.05;
    faults.duplicateShare = 0.05;
    // Set before Record(), so the commands that define the measurement meet the faults too.
    module.SetFaults(faults);
    Record(48, 100000, "#1;T;*;1;0.1;*;*#", 0);
    WaitUntilFull(100000);
    // Values are compared by index, so a lost reply or one stored twice would shift all that
    // follow and be found.
    ExpectEveryValue();
    // Under faults more than one notification is accepted, unlike the exact count in the other
    // recordings.
    EXPECT_GE(notifications.count, 1);
    // Shows that replies really were lost on the way to the complete recording.
    EXPECT_GT(module.GetCounters().repliesDropped, 0u);
}
