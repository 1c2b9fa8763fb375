// Lifecycle, channel table and command statuses of a device, without a running exchange
// unless a test starts one.
#include <thread>

#include "DeviceFixture.h"

using Device = DeviceFixture;

TEST_F(Device, StartChecksItsParametersAndRefusesASecondStart)
{
    struct Case {
        uint32_t period, disconnect, retries;
        KEL_STATUS expected;
    };
    const Case cases[] = {
        {10, 5, 10, KEL_STATUS_INVALID_PARAMS},
        {10, 10, 10, KEL_STATUS_SUCCESS},
        {1, 500, 255, KEL_STATUS_SUCCESS},
        {1, 500, 256, KEL_STATUS_INVALID_PARAMS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device->Start(c.period, c.disconnect, c.retries, 75), c.expected);
        if (c.expected == KEL_STATUS_SUCCESS) {
            EXPECT_EQ(device->Start(c.period, c.disconnect, c.retries, 75),
                      KEL_STATUS_FUNCTION_NOT_ALLOWED);
            EXPECT_EQ(device->Stop(), KEL_STATUS_SUCCESS);
        }
    }
}

TEST_F(Device, StopWithoutStartSucceedsAndRestartClearsTheCounters)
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

TEST_F(Device, GetStateClearsWhatItsFlagsSay)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    // Replies carry a record for a channel that does not exist; later the link fails to send.
    provider.SetResponder([](const Bytes& request, size_t) {
        Bytes reply = MakeReply(request, {{1}});
        reply[8] = 0x33;
        return std::vector<Bytes>{reply};
    });
    CallbackCounter counter;
    Watch(KEL_OPCODE_DEVICE, counter);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(counter.WaitFor(1));
    provider.SetFailSends(true);
    while (State().sendErrors == 0)
        ASSERT_TRUE(counter.WaitFor(counter.Count() + 1));
    device->Stop();
    const DeviceState before = State();
    ASSERT_GE(before.sendErrors, 1u);
    ASSERT_GE(before.discarded, 1u);
    EXPECT_EQ(before.byChannel[0x33], before.discarded);

    State(0x01);
    EXPECT_EQ(State().sendErrors, 0u);
    EXPECT_EQ(State().discarded, before.discarded);
    State(0x10);
    EXPECT_EQ(State().discarded, 0u);
    EXPECT_EQ(State().byChannel[0x33], 0u);
}

TEST_F(Device, ChannelFunctionsReportMissingAndWrongKinds)
{
    const uint8_t block = 0;
    uint8_t buffer[16] = {};
    uint32_t count = 99;
    uint32_t position = 0;
    EXPECT_EQ(device->ReadStatic(0x40, 16, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(count, 0u);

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
    EXPECT_EQ(device->ReadStatic(0x60, 16, buffer, &count), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->GetPosition(0x60, &position), KEL_STATUS_INVALID_CHANNEL_TYPE);

    // A receive size of 0 removes the channel, whatever its kind.
    EXPECT_EQ(device->SetupStaticChannel(0x60, 1, &block, 0), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->ReadStatic(0x60, 16, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->SetupDynamicChannel(0x61, 1, nullptr), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->GetPosition(0x61, &position), KEL_STATUS_INVALID_PARAMS);
}

TEST_F(Device, NotificationSettersNeedAChannelOrTheDevice)
{
    const uint8_t block = 0;
    EXPECT_EQ(device->SetNotificationMessage(KEL_OPCODE_DEVICE, nullptr, 0x400, 20, 20),
              KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->SetNotificationMessage(0x40, nullptr, 0x400, 10, 10),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->SetNotificationEvent(0x40, 0), KEL_STATUS_INVALID_PARAMS);
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->SetNotificationCallback(0x40, nullptr, 5), KEL_STATUS_SUCCESS);
    // Notifications match the whole opcode, unlike the channel functions.
    EXPECT_EQ(device->SetNotificationEvent(0x140, 0), KEL_STATUS_INVALID_PARAMS);
}

TEST_F(Device, ABlockThatCannotFitAnEmptyFrameIsRefusedAtSetup)
{
    std::vector<uint8_t> block(800, 0);
    uint8_t buffer[4];
    uint32_t count = 0;
    EXPECT_EQ(device->SetupStaticChannel(0x40, 800 - 13, block.data(), 16),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->ReadStatic(0x40, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->SetupStaticChannel(0x40, 800 - 14, block.data(), 16), KEL_STATUS_SUCCESS);
    EXPECT_EQ(device->SetupDynamicChannel(0x60, 800 - 13, block.data()), KEL_STATUS_INVALID_PARAMS);
    uint32_t received = 7;
    EXPECT_EQ(device->WriteCommand(0x05, 800 - 13, block.data(), 4, buffer, &received, 1000),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(received, 0u);
}

TEST_F(Device, WriteCommandEdgeCases)
{
    const char command[] = "#1#";
    char reply[32] = {};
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
    EXPECT_EQ(device->ReadStatic(0x05, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    // Timeout 0 returns at once; a null receive buffer is refused.
    EXPECT_EQ(device->WriteCommand(0x05, 3, command, 32, reply, &received, 0),
              KEL_STATUS_NO_DATA_AVAILABLE);
    EXPECT_EQ(device->WriteCommand(0x05, 3, command, 32, nullptr, &received, 50),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(device->ReadStatic(0x05, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
}

TEST_F(Device, InitRemovesTheChannelsAndRestartsTheSequence)
{
    const uint8_t block = 0;
    AnswerEverything({1});
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    ASSERT_EQ(SequenceOf(provider.WaitFrame(0)), 10);
    ASSERT_FALSE(provider.WaitFrame(2).empty());
    device->Stop();
    EXPECT_EQ(device->Init(), KEL_STATUS_SUCCESS);
    uint8_t buffer[4];
    uint32_t count = 0;
    EXPECT_EQ(device->ReadStatic(0x40, 4, buffer, &count), KEL_STATUS_INVALID_PARAMS);
    const size_t sent = provider.FrameCount();
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    EXPECT_EQ(SequenceOf(provider.WaitFrame(sent)), 10);
    device->Stop();
}

TEST_F(Device, CloseCountsOpensAndFreesTheLink)
{
    EXPECT_TRUE(provider.InUse());
    ASSERT_EQ(device->Open(), KEL_STATUS_SUCCESS);
    EXPECT_FALSE(device->Close());
    EXPECT_TRUE(provider.InUse());
    const uint8_t block = 0;
    AnswerEverything({1});
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    ASSERT_FALSE(provider.WaitFrame(0).empty());
    EXPECT_TRUE(device->Close());  // running: the exchange is stopped first
    device = nullptr;
    EXPECT_FALSE(provider.InUse());
}

TEST_F(Device, RepliesArrivingWhileTheDeviceClosesGoNowhere)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    const Bytes request = provider.WaitFrame(0);
    ASSERT_FALSE(request.empty());
    std::atomic<bool> closed{false};
    // The link keeps receiving on its own thread while the device goes away.
    std::thread link([&] {
        const Bytes reply = MakeReply(request, {{1}});
        while (!closed)
            provider.DeliverBytes(reply);
        provider.DeliverBytes(reply);
    });
    EXPECT_TRUE(device->Close());
    device = nullptr;
    closed = true;
    link.join();
    EXPECT_FALSE(provider.InUse());
}
