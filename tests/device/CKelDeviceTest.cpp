// Lifecycle, channel table and command statuses of a device, without a running exchange
// unless a test starts one.
#include <future>
#include <string>
#include <thread>

#include "DeviceFixture.h"

using CKelDeviceTest = DeviceFixture;

TEST_F(CKelDeviceTest, StartChecksItsParametersAndRefusesASecondStart)
{
    struct Case {
        uint32_t period, disconnect, retries;
        KEL_STATUS expected;
    };
    // The values sit on both sides of two limits. A disconnect time of 5 is refused with a period
    // of 10, while 10 with 10 passes, so the two may be equal. 255 retries pass and 256 do not.
    const Case cases[] = {
        {10, 5, 10, KEL_STATUS_INVALID_PARAMS},
        {10, 10, 10, KEL_STATUS_SUCCESS},
        {1, 500, 255, KEL_STATUS_SUCCESS},
        {1, 500, 256, KEL_STATUS_INVALID_PARAMS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device->Start(c.period, c.disconnect, c.retries, 75), c.expected);
        if (c.expected == KEL_STATUS_SUCCESS) {
            // The same accepted parameters are passed again, so only the running state can cause
            // this refusal. The Stop below returns the device to idle, without which the next case
            // would be refused for the same reason.
            EXPECT_EQ(device->Start(c.period, c.disconnect, c.retries, 75),
                      KEL_STATUS_FUNCTION_NOT_ALLOWED);
            EXPECT_EQ(device->Stop(), KEL_STATUS_SUCCESS);
        }
    }
}

// Stop on an idle device counts as success, so callers need not track whether Start was ever
// reached. Counters survive until the next Start, which resets them.
TEST_F(CKelDeviceTest, StopWithoutStartSucceedsAndRestartClearsTheCounters)
{
    EXPECT_EQ(device->Stop(), KEL_STATUS_SUCCESS);
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    FailSendsUntilReported(2);
    EXPECT_GE(State().sendErrors, 2u);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    EXPECT_EQ(State().sendErrors, 0u);
    device->Stop();
}

TEST_F(CKelDeviceTest, GetStateClearsWhatItsFlagsSay)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    // Replies carry a record for a channel that does not exist; later the link fails to send.
    provider.SetResponder([](const Bytes& request, size_t) {
        // The first record starts right after the 8-byte frame header, and byte 8 is its channel
        // number. Overwriting it with 0x33, which was never set up, leaves a reply to the right
        // request whose record has no taker.
        Bytes reply = MakeReply(request, {{1}});
        reply[8] = 0x33;
        return std::vector<Bytes>{reply};
    });
    CallbackCounter counter;
    Watch(KEL_OPCODE_DEVICE, counter);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(counter.WaitFor(1));
    provider.SetFailSends(true);
    // Waiting for one notification more than already counted makes each round block until the
    // device reports something new. Reading State() without flags clears nothing, so polling here
    // does not disturb the counts checked later.
    while (State().sendErrors == 0)
        ASSERT_TRUE(counter.WaitFor(counter.Count() + 1));
    // The exchange is stopped before the snapshot, so no counter can move between it and the
    // comparisons that follow.
    device->Stop();
    const DeviceState before = State();
    ASSERT_GE(before.sendErrors, 1u);
    ASSERT_GE(before.discarded, 1u);
    EXPECT_EQ(before.byChannel[0x33], before.discarded);

    // Each flag clears its own group. 0x01 resets the send errors and leaves the discarded records
    // alone; 0x10 resets the discarded total together with its per-channel counts.
    State(0x01);
    EXPECT_EQ(State().sendErrors, 0u);
    EXPECT_EQ(State().discarded, before.discarded);
    State(0x10);
    EXPECT_EQ(State().discarded, 0u);
    EXPECT_EQ(State().byChannel[0x33], 0u);
}

TEST_F(CKelDeviceTest, ChannelFunctionsReportMissingAndWrongKinds)
{
    const uint8_t block = 0;
    uint8_t buffer[16] = {};
    // The count is preset to 99 so that the expected 0 proves ReadStatic writes it even when the
    // call fails. The same trick is repeated below for a channel of the wrong kind.
    uint32_t count = 99;
    uint32_t position = 0;
    EXPECT_EQ(device->ReadStatic(0x40, 16, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(count, 0u);

    // A number with no channel yields INVALID_PARAMS, while a channel of another kind yields
    // INVALID_CHANNEL_TYPE. The static-only and sub-channel calls below therefore need a dynamic
    // channel on 0x60 to reach the second status.
    ASSERT_EQ(device->SetupDynamicChannel(0x60, 1, &block), KEL_STATUS_SUCCESS);
    count = 99;
    EXPECT_EQ(device->ReadStatic(0x60, 16, buffer, &count), KEL_STATUS_INVALID_CHANNEL_TYPE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(device->RefreshChannel(0x60), KEL_STATUS_INVALID_CHANNEL_TYPE);
    EXPECT_EQ(device->AttachSubChannelBuffer(0x60, 0, 16, buffer), KEL_STATUS_INVALID_CHANNEL_TYPE);
    EXPECT_EQ(device->GetPosition(0x60, &position), KEL_STATUS_SUCCESS);
    // Only the low byte of the opcode names the channel.
    EXPECT_EQ(device->GetPosition(0x160, &position), KEL_STATUS_SUCCESS);

    // Another kind on the same number replaces the channel.
    ASSERT_EQ(device->SetupStaticChannel(0x60, 1, &block, 16), KEL_STATUS_SUCCESS);
    // The swap shows from both sides: the static read now works, and the position query that
    // succeeded a moment ago is refused for the kind.
    EXPECT_EQ(device->ReadStatic(0x60, 16, buffer, &count), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->GetPosition(0x60, &position), KEL_STATUS_INVALID_CHANNEL_TYPE);

    // A receive size of 0 removes the channel, whatever its kind.
    EXPECT_EQ(device->SetupStaticChannel(0x60, 1, &block, 0), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->ReadStatic(0x60, 16, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    // A null block also means removal, and it succeeds even though 0x61 never had a channel. The
    // following query confirms that nothing was created.
    EXPECT_EQ(device->SetupDynamicChannel(0x61, 1, nullptr), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->GetPosition(0x61, &position), KEL_STATUS_INVALID_PARAMS);
}

TEST_F(CKelDeviceTest, NotificationSettersNeedAChannelOrTheDevice)
{
    const uint8_t block = 0;
    // The device opcode takes a notification with no channel set up at all, whereas 0x40 is
    // refused until its channel exists.
    EXPECT_EQ(device->SetNotificationMessage(KEL_OPCODE_DEVICE, nullptr, 0x400, 20, 20),
              KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->SetNotificationMessage(0x40, nullptr, 0x400, 10, 10),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->SetNotificationEvent(0x40, 0), KEL_STATUS_INVALID_PARAMS);
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    // A null callback is a valid argument once the channel exists. The contrast with 0x140 below
    // matters: its low byte is 0x40, which would be enough for GetPosition but is not enough here.
    EXPECT_EQ(device->SetNotificationCallback(0x40, nullptr, 5), KEL_STATUS_SUCCESS);
    // Notifications match the whole opcode, unlike the channel functions.
    EXPECT_EQ(device->SetNotificationEvent(0x140, 0), KEL_STATUS_INVALID_PARAMS);
}

TEST_F(CKelDeviceTest, ABlockThatCannotFitAnEmptyFrameIsRefusedAtSetup)
{
    std::vector<uint8_t> block(800, 0);
    uint8_t buffer[4];
    uint32_t count = 0;
    // A frame with one record spends 8 bytes on its header and 6 on the record header, 14 in all.
    // A block of 786 bytes gives exactly 800 and is accepted; 787 gives 801 and is refused, for
    // static and dynamic channels and commands alike.
    EXPECT_EQ(device->SetupStaticChannel(0x40, 800 - 13, block.data(), 16),
              KEL_STATUS_INVALID_PARAMS);
    // The refused set-up must leave no channel behind, so this read finds nothing on 0x40.
    EXPECT_EQ(device->ReadStatic(0x40, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->SetupStaticChannel(0x40, 800 - 14, block.data(), 16), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->SetupDynamicChannel(0x60, 800 - 13, block.data()), KEL_STATUS_INVALID_PARAMS);
    uint32_t received = 7;
    EXPECT_EQ(device->WriteCommand(0x05, 800 - 13, block.data(), 4, buffer, &received, 1000),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(received, 0u);
}

TEST_F(CKelDeviceTest, WriteCommandEdgeCases)
{
    const char command[] = "#1#";
    char reply[32] = {};
    // A non-zero start value shows that WriteCommand resets the received length itself, also when
    // no reply comes.
    uint32_t received = 77;
    uint8_t buffer[4];
    uint32_t count = 0;
    // No request: success, nothing sent, no channel left.
    EXPECT_EQ(device->WriteCommand(0x05, 3, nullptr, 32, reply, &received, 100), KEL_STATUS_SUCCESS);
    EXPECT_EQ(received, 0u);
    // Not running: the time-out passes, nothing is left behind.
    received = 77;
    EXPECT_EQ(device->WriteCommand(0x05, 3, command, 32, reply, &received, 50),
              KEL_STATUS_NO_DATA_AVAILABLE);
    EXPECT_EQ(received, 0u);
    // A command occupies channel 0x05 only while it waits. Reading that number afterwards must
    // report a missing channel, otherwise a timed-out command would go on being sent once the
    // device starts.
    EXPECT_EQ(device->ReadStatic(0x05, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    // Timeout 0 returns at once; a null receive buffer is refused.
    EXPECT_EQ(device->WriteCommand(0x05, 3, command, 32, reply, &received, 0),
              KEL_STATUS_NO_DATA_AVAILABLE);
    EXPECT_EQ(device->WriteCommand(0x05, 3, command, 32, nullptr, &received, 50),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->ReadStatic(0x05, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
}

TEST_F(CKelDeviceTest, InitRemovesTheChannelsAndRestartsTheSequence)
{
    const uint8_t block = 0;
    AnswerEverything({1});
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    ASSERT_EQ(SequenceOf(provider.WaitFrame(0)), 10);
    // Waiting for the frame at index 2 makes sure that several cycles have gone out and the
    // sequence has moved on from 10. Without it, a sequence that was never reset could pass the
    // last check.
    ASSERT_FALSE(provider.WaitFrame(2).empty());
    device->Stop();
    EXPECT_EQ(device->Init(), KEL_STATUS_SUCCESS);
    uint8_t buffer[4];
    uint32_t count = 0;
    EXPECT_EQ(device->ReadStatic(0x40, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    // Taken while the exchange is stopped, this count is the index of the first frame of the
    // second run. The channel has to be set up again first because Init removed it.
    const size_t sent = provider.FrameCount();
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    EXPECT_EQ(SequenceOf(provider.WaitFrame(sent)), 10);
    device->Stop();
}

TEST_F(CKelDeviceTest, CloseCountsOpensAndFreesTheLink)
{
    EXPECT_TRUE(provider.InUse());
    // The device is already open here, so this is its second open. The first Close only takes one
    // back and returns false with the link still in use; the second returns true and releases the
    // link.
    ASSERT_EQ(device->Open(), KEL_STATUS_SUCCESS);
    EXPECT_FALSE(device->Close());
    EXPECT_TRUE(provider.InUse());
    const uint8_t block = 0;
    AnswerEverything({1});
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    ASSERT_FALSE(provider.WaitFrame(0).empty());
    EXPECT_TRUE(device->Close());  // running: the exchange is stopped first
    // After the Close that returned true, the device must not be touched again, so the pointer is
    // dropped at once.
    device = nullptr;
    EXPECT_FALSE(provider.InUse());
}

TEST_F(CKelDeviceTest, RepliesArrivingWhileTheDeviceClosesGoNowhere)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    // The reply below is built from a frame that was really sent, so it matches the outstanding
    // request and is not turned away merely for its sequence number.
    const Bytes request = provider.WaitFrame(0);
    ASSERT_FALSE(request.empty());
    std::atomic<bool> closed{false};
    // The link keeps receiving on its own thread while the device goes away.
    std::thread link([&] {
        const Bytes reply = MakeReply(request, {{1}});
        while (!closed)
            provider.DeliverBytes(reply);
        // The loop ends only after Close has returned, so this delivery is certain to arrive with
        // the device gone, whatever the timing of the earlier ones.
        provider.DeliverBytes(reply);
    });
    EXPECT_TRUE(device->Close());
    device = nullptr;
    closed = true;
    // The thread holds references to the request and the flag, so it must be joined before they go
    // out of scope.
    link.join();
    EXPECT_FALSE(provider.InUse());
}

namespace {

// One channel of each kind that fires at its first reply record, answered with `payload`.
struct SFiringChannel {
    const char* kind;
    uint32_t number;
    Bytes payload;
    // Receives the request block and a receive buffer; the static kind ignores the buffer. Both
    // must outlive the channel's use, so the test keeps them outside its loops.
    std::function<KEL_STATUS(CKelDevice&, const uint8_t*, uint8_t*)> setup;
    // Calls the kind's own set-up function with a null block and zero sizes, which removes the
    // channel.
    std::function<KEL_STATUS(CKelDevice&)> remove;
};

std::vector<SFiringChannel> FiringChannels()
{
    return {
        {"static", 0x40, {1, 2},
         [](CKelDevice& d, const uint8_t* block, uint8_t*) {
             return d.SetupStaticChannel(0x40, 1, block, 16);
         },
         [](CKelDevice& d) { return d.SetupStaticChannel(0x40, 0, nullptr, 0); }},
        // The record fills the buffer, which is what makes a dynamic channel fire.
        {"dynamic", 0x60, {1, 2},
         [](CKelDevice& d, const uint8_t* block, uint8_t* buffer) {
             const KEL_STATUS s = d.SetupDynamicChannel(0x60, 1, block);
             // The two bytes of payload match the two bytes attached, so the first record is
             // enough to fire. A failed set-up is returned as it is, without trying to attach.
             return s != KEL_STATUS_SUCCESS ? s : d.AttachBuffer(0x60, 2, buffer);
         },
         [](CKelDevice& d) { return d.SetupDynamicChannel(0x60, 0, nullptr); }},
        // Value index 0, one value per block, one block: it fills the 4-byte buffer.
        {"extended dynamic", 0x61, {0, 0, 0, 0, 0, 1, 0, 1, 9, 9, 9, 9},
         [](CKelDevice& d, const uint8_t* block, uint8_t* buffer) {
             const KEL_STATUS s = d.SetupExtendedDynamicChannel(0x61, 1, 1, block);
             // Of the twelve payload bytes the first eight describe the block and the last four
             // are data, exactly the size attached to sub-channel 0.
             return s != KEL_STATUS_SUCCESS ? s : d.AttachSubChannelBuffer(0x61, 0, 4, buffer);
         },
         [](CKelDevice& d) { return d.SetupExtendedDynamicChannel(0x61, 0, 0, nullptr); }},
    };
}

}  // namespace

TEST_F(CKelDeviceTest, ACallbackMayRemoveOrReplaceTheChannelThatIsFiring)
{
    const uint8_t block = 0;
    uint8_t buffer[4] = {};
    struct SRemoval {
        const char* name;
        std::function<void(CKelDevice&, const SFiringChannel&)> act;
        // Tells whether the number still has a channel after the action: true only for the
        // replacement by another kind.
        bool channelLeft;
    };
    const SRemoval removals[] = {
        {"its own set-up removing it",
         [](CKelDevice& d, const SFiringChannel& c) { EXPECT_EQ(c.remove(d), KEL_STATUS_SUCCESS); },
         false},
        {"a set-up of another kind",
         [&](CKelDevice& d, const SFiringChannel& c) {
             // The new kind has to differ from the old one: the static channel on 0x40 becomes
             // dynamic, and both dynamic kinds become static.
             EXPECT_EQ(c.number == 0x40 ? d.SetupDynamicChannel(c.number, 1, &block)
                                        : d.SetupStaticChannel(c.number, 1, &block, 16),
                       KEL_STATUS_SUCCESS);
         },
         true},
        {"an init", [](CKelDevice& d, const SFiringChannel&) { EXPECT_EQ(d.Init(), KEL_STATUS_SUCCESS); },
         false},
    };
    for (const SFiringChannel& channel : FiringChannels()) {
        // Three kinds times three actions give nine runs. Each removes or replaces the channel
        // from inside its own notification, while the exchange is still handling the record that
        // fired it.
        for (const SRemoval& removal : removals) {
            SCOPED_TRACE(std::string(channel.kind) + " channel, " + removal.name);
            ASSERT_EQ(channel.setup(*device, &block, buffer), KEL_STATUS_SUCCESS);
            AnswerEverything(channel.payload);
            CallbackAction callback;
            callback.action = [&] { removal.act(*device, channel); };
            ASSERT_EQ(device->SetNotificationCallback(channel.number, &CallbackAction::Callback,
                                                      callback.UserData()),
                      KEL_STATUS_SUCCESS);
            ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
            ASSERT_TRUE(callback.fired.WaitFor(1));
            ASSERT_EQ(device->Stop(), KEL_STATUS_SUCCESS);
            // A replacing channel starts with an empty notification record.
            EXPECT_EQ(device->SetNotificationEvent(channel.number, 0),
                      removal.channelLeft ? KEL_STATUS_SUCCESS : KEL_STATUS_INVALID_PARAMS);
            // Exactly one firing is expected although the link keeps answering: the callback went
            // away with the old channel, and a replacement does not inherit it.
            EXPECT_EQ(callback.fired.Count(), 1);
            // Clears whatever the action left, such as a static channel on 0x60, so that the next
            // run starts from an empty table.
            device->Init();
        }
    }
}

TEST_F(CKelDeviceTest, ACallbackThatClearsItsRecordStillCompletesThatFiring)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    AnswerEverything({1});
    CKelEvent event;
    ASSERT_TRUE(event.Create());
    ASSERT_EQ(device->SetNotificationEvent(0x40, event.NativeHandle()), KEL_STATUS_SUCCESS);
    CallbackAction callback;
    // Both notifications are cleared in the middle of the firing. The event must still be
    // signalled once for it, while later replies find nothing to notify, hence the count of one at
    // the end.
    callback.action = [&] {
        device->SetNotificationCallback(0x40, nullptr, 0);
        device->SetNotificationEvent(0x40, 0);
    };
    ASSERT_EQ(device->SetNotificationCallback(0x40, &CallbackAction::Callback, callback.UserData()),
              KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    // The firing that ran the callback still signals the event it began with.
    EXPECT_EQ(event.Wait(10000), EKelWait::First);
    device->Stop();
    EXPECT_EQ(callback.fired.Count(), 1);
}

TEST_F(CKelDeviceTest, ACallbackCannotStopStartOrCommandItsOwnDevice)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    AnswerEverything({1});
    // The statuses start as success and the length as 77, so a call that was never made cannot
    // look like a refusal.
    KEL_STATUS stop = KEL_STATUS_SUCCESS;
    KEL_STATUS start = KEL_STATUS_SUCCESS;
    KEL_STATUS command = KEL_STATUS_SUCCESS;
    uint32_t received = 77;
    CallbackAction callback;
    callback.action = [&] {
        char reply[8];
        // All three calls are refused by status when made from inside a callback, so none of them
        // waits for an exchange that is itself waiting for this callback to return.
        stop = device->Stop();
        start = device->Start(1, 500, 3, 75);
        command = device->WriteCommand(0x05, 3, "#1#", sizeof reply, reply, &received, 60000);
    };
    ASSERT_EQ(device->SetNotificationCallback(0x40, &CallbackAction::Callback, callback.UserData()),
              KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(callback.fired.WaitFor(1));
    EXPECT_EQ(stop, KEL_STATUS_FUNCTION_NOT_ALLOWED);
    EXPECT_EQ(start, KEL_STATUS_FUNCTION_NOT_ALLOWED);
    EXPECT_EQ(command, KEL_STATUS_FUNCTION_NOT_ALLOWED);
    EXPECT_EQ(received, 0u);
    // The exchange went on, and the caller's stop and start work as ever.
    ASSERT_TRUE(callback.fired.WaitFor(3));
    EXPECT_EQ(device->Stop(), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->Stop(), KEL_STATUS_SUCCESS);
}

TEST_F(CKelDeviceTest, ACallbackOnTheReceptionThreadCannotStopItsDevice)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    KEL_STATUS stop = KEL_STATUS_SUCCESS;
    CallbackAction callback;
    // The device notification is used because a rejected reply raises it on the thread that
    // delivered the reply, not on the exchange thread. The refusal has to cover that thread too.
    callback.action = [&] { stop = device->Stop(); };
    ASSERT_EQ(device->SetNotificationCallback(KEL_OPCODE_DEVICE, &CallbackAction::Callback,
                                              callback.UserData()),
              KEL_STATUS_SUCCESS);
    // No automatic answer is installed, so the first request stays open, and the long disconnect
    // time leaves room to deliver the mismatched reply by hand.
    ASSERT_EQ(device->Start(1, 60000, 3, 75), KEL_STATUS_SUCCESS);
    const Bytes request = provider.WaitFrame(0);
    ASSERT_FALSE(request.empty());
    // This thread plays the link's reception thread: a reply with another sequence number is
    // rejected there and fires the device notification on it.
    provider.DeliverBytes(MakeReply(request, {{1}}, 0, 0, SequenceOf(request) + 1000));
    ASSERT_TRUE(callback.fired.WaitFor(1));
    EXPECT_EQ(stop, KEL_STATUS_FUNCTION_NOT_ALLOWED);
    // The same thread may stop the device once the callback has returned, so the refusal lasts no
    // longer than the callback.
    EXPECT_EQ(device->Stop(), KEL_STATUS_SUCCESS);
}

TEST_F(CKelDeviceTest, NoCallbackHoldsUpTheReceptionThread)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    AnswerEverything({1});
    std::promise<void> delivered;
    std::thread link;
    bool deliveredDuringCallback = false;
    CallbackAction callback;
    // While the callback runs, the link receives on its own thread and must get through.
    callback.action = [&] {
        link = std::thread([&] {
            provider.DeliverBytes({0x00, 0x5A, 0x00});
            delivered.set_value();
        });
        // If the callback ran with a lock that reception needs, the delivery could not finish
        // until the callback returned. The limit of 10 seconds turns that deadlock into a false
        // result, and the link thread can still be joined.
        deliveredDuringCallback =
            delivered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    ASSERT_EQ(device->SetNotificationCallback(0x40, &CallbackAction::Callback, callback.UserData()),
              KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(callback.fired.WaitFor(1));
    device->Stop();
    link.join();
    EXPECT_TRUE(deliveredDuringCallback);
}

TEST_F(CKelDeviceTest, ClearingCountersLosesNoIncrement)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    provider.SetFailSends(true);
    // Every transmission fails at once, so the exchange thread counts as fast as it can.
    ASSERT_EQ(device->Start(0, 500, 255, 75), KEL_STATUS_SUCCESS);
    uint64_t counted = 0;
    // Each call returns the count and clears it in one go, and the sum collects every part. Were
    // reading and clearing separate steps, a failure counted between them would vanish and the sum
    // would fall short.
    for (int i = 0; i < 20000; ++i)
        counted += State(0x01).sendErrors;
    device->Stop();
    // Picks up the failures counted between the last round and the stop. Only now, with the
    // exchange at rest, can the sum be compared with the link's own tally.
    counted += State(0x01).sendErrors;
    EXPECT_GT(counted, 0u);
    EXPECT_EQ(counted, provider.FailedSends());
}

TEST_F(CKelDeviceTest, ACommandWaitsItsTurnWhileOthersChangeItsNumber)
{
    // Not running, so every command waits out its time-out, whatever else happens to its
    // number meanwhile.
    const uint8_t block = 0;
    std::atomic<bool> done{false};
    // Keeps replacing and removing channel 0x05, the number the command is using, so that a
    // command's channel may disappear at any moment of its wait.
    std::thread other([&] {
        for (uint32_t i = 0; !done; ++i) {
            if (i % 2 == 0)
                device->SetupStaticChannel(0x05, 1, &block, 16);
            else
                device->Init();
        }
    });
    constexpr uint32_t kTimeoutMs = 10;
    int early = 0;
    for (int i = 0; i < 300; ++i) {
        char reply[8];
        uint32_t received = 0;
        const auto begin = std::chrono::steady_clock::now();
        const KEL_STATUS status =
            device->WriteCommand(0x05, 3, "#1#", sizeof reply, reply, &received, kTimeoutMs);
        const auto waited = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(status, KEL_STATUS_NO_DATA_AVAILABLE);
        // A command whose channel is taken away must still wait its full 10 ms. Returning sooner
        // would mean the change of channel was mistaken for an end of the command.
        if (waited < std::chrono::milliseconds(kTimeoutMs))
            ++early;
    }
    // Ends the other thread's loop; joining before this would never return.
    done = true;
    other.join();
    EXPECT_EQ(early, 0);
}
