/*
 * Drives CKelCommandChannel without a device: TakeSendBlock plays the sending side of a cycle and
 * OnRecord delivers a reply. Setup hands over a request and a response block that stay the test's
 * own. The request is captured at the first send and repeated until a reply arrives; the reply is
 * written into the response block, ends the sending and fires the notification. The fixture
 * prepares one such channel for each test and counts the firings, and the parameterised test runs
 * it over several reply lengths.
 */
#include <gtest/gtest.h>

#include "CKelCommandChannel.h"
#include "ChannelTestSupport.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xCC;

class CommandChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Passes 16 as the response size although the block has 20 bytes, so a write past the
        // stated size lands in the guard bytes and can be seen.
        ASSERT_EQ(channel.Setup(3, request.data(), 16, response.data()), KEL_STATUS_SUCCESS);
    }

    // Declaration order matters here. Members are destroyed in reverse, so the blocks outlive the
    // channel that was given their addresses, and the counter, which is built from the channel,
    // has to come after it.
    std::vector<uint8_t> request{'#', '1', '#'};
    std::vector<uint8_t> response = std::vector<uint8_t>(20, UNTOUCHED);  // 16 usable, 4 guard
    CKelCommandChannel channel{0x05};
    FireCounter fired{channel};
};

TEST_F(CommandChannelTest, SendsTheSameRequestEveryCycleUntilTheResponse)
{
    EXPECT_EQ(channel.Type(), KEL_CHANNEL_COMMAND);
    for (int cycle = 0; cycle < 3; ++cycle)
        EXPECT_EQ(TakeSendBlock(channel).bytes, request);
    const std::vector<uint8_t> reply{'#', '0', '#'};
    channel.OnRecord(reply.data(), 3);
    // The reply alone ends the sending; no call to stop the channel is needed.
    EXPECT_EQ(TakeSendBlock(channel).status, KEL_STATUS_NO_DATA_AVAILABLE);
    EXPECT_FALSE(channel.IsActive());
    EXPECT_EQ(fired.count, 1);
}

TEST_F(CommandChannelTest, SnapshotIsTakenAtTheFirstCycleAfterSetup)
{
    request[1] = '2';  // still before the first cycle: goes out
    EXPECT_EQ(TakeSendBlock(channel).bytes, (std::vector<uint8_t>{'#', '2', '#'}));
    request[1] = '3';  // after it: the snapshot is not taken again
    EXPECT_EQ(TakeSendBlock(channel).bytes, (std::vector<uint8_t>{'#', '2', '#'}));
    // A command channel cannot be asked to take its request again; new request bytes need a new
    // Setup.
    EXPECT_EQ(channel.Refresh(), KEL_STATUS_FUNCTION_NOT_ALLOWED);
}

struct ResponseCase {
    const char* name;
    uint32_t length;
    uint32_t expectedLength;
    friend void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }
};

// Inherits the fixture, so every length starts from a freshly set up channel and an untouched
// response block.
class CommandResponseTest : public CommandChannelTest,
                            public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(CommandResponseTest, WritesTheResponseInPlaceCutToTheCallerBlock)
{
    const ResponseCase& c = GetParam();
    const std::vector<uint8_t> reply = Pattern(c.length, 1);
    // A value that no case expects, so it would remain visible if the notification did not run.
    uint32_t lengthWhenFired = 0xDEAD;
    // Reads the length from inside the notification, which proves that it is stored before the
    // firing and not after.
    fired.onFire = [&] { lengthWhenFired = channel.ReceivedLength(); };
    channel.OnRecord(reply.data(), c.length);

    EXPECT_EQ(fired.count, 1);
    EXPECT_EQ(lengthWhenFired, c.expectedLength);
    EXPECT_EQ(channel.ReceivedLength(), c.expectedLength);
    // Covers the guard bytes too. For the 40-byte reply, bytes 0 to 15 must match it and bytes 16
    // to 19 must still be 0xCC. The condition also keeps the index within the reply, which is
    // empty in the first case.
    for (uint32_t i = 0; i < response.size(); ++i)
        EXPECT_EQ(response[i], i < c.expectedLength ? reply[i] : UNTOUCHED) << "byte " << i;
    // Holds for the empty reply as well: a record of length 0 counts as a response and ends the
    // sending.
    EXPECT_FALSE(channel.IsActive());
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandResponseTest,
                         ::testing::Values(ResponseCase{"Empty", 0, 0}, ResponseCase{"Short", 3, 3},
                                           ResponseCase{"Exact", 16, 16},
                                           ResponseCase{"TooLong", 40, 16}),
                         CaseName());

TEST_F(CommandChannelTest, RepeatedResponseReplacesTheFirstAndFiresAgain)
{
    const std::vector<uint8_t> first = Pattern(10, 1);
    const std::vector<uint8_t> second = Pattern(4, 0x50);
    channel.OnRecord(first.data(), 10);
    // The channel is no longer active after the first reply, yet the second is still stored from
    // the start of the block and sets the length to 4, not 14.
    channel.OnRecord(second.data(), 4);
    EXPECT_EQ(fired.count, 2);
    EXPECT_EQ(channel.ReceivedLength(), 4u);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), response.begin()));
}

TEST_F(CommandChannelTest, SetupTakesOverWithNewBlocks)
{
    // Any reply will do here; it leaves a length of 3 and an inactive channel for the new Setup to
    // clear.
    channel.OnRecord(request.data(), 3);
    std::vector<uint8_t> otherRequest{'#', '9', '#', '!'};
    std::vector<uint8_t> otherResponse(8, UNTOUCHED);
    ASSERT_EQ(channel.Setup(4, otherRequest.data(), 8, otherResponse.data()), KEL_STATUS_SUCCESS);
    EXPECT_EQ(channel.ReceivedLength(), 0u);
    // Sending works again and the new request goes out, so the earlier snapshot does not survive a
    // Setup.
    EXPECT_EQ(TakeSendBlock(channel).bytes, otherRequest);

    const std::vector<uint8_t> reply = Pattern(2, 7);
    channel.OnRecord(reply.data(), 2);
    EXPECT_EQ(otherResponse[0], 7);
    EXPECT_EQ(response[3], UNTOUCHED) << "the earlier caller block is forgotten";
}

TEST(CommandChannelSetupTest, EmptyRequestIsSentAsAnEmptyRecord)
{
    CKelCommandChannel channel(0x44);
    // The length is 0 but the pointer must still be valid, because a null request is refused
    // whatever its length.
    const uint8_t request = 0;
    uint8_t response[4];
    ASSERT_EQ(channel.Setup(0, &request, sizeof response, response), KEL_STATUS_SUCCESS);
    const SendBlock block = TakeSendBlock(channel);
    ASSERT_EQ(block.status, KEL_STATUS_SUCCESS);
    // Success with a non-null pointer and no bytes is how an empty record differs from having
    // nothing to send.
    EXPECT_NE(block.data, nullptr);
    EXPECT_TRUE(block.bytes.empty());
}

TEST(CommandChannelSetupTest, NullBlocksAreRefusedAndNothingIsSent)
{
    uint8_t block[4] = {};
    uint8_t earlier[4] = {};
    struct Case {
        const void* request;
        void* response;
    };
    for (const Case c : {Case{nullptr, block}, Case{block, nullptr}, Case{nullptr, nullptr}}) {
        CKelCommandChannel channel(0x05);
        // A good set-up comes first, so the checks below show that a refused Setup also drops the
        // earlier blocks. On a fresh channel they would pass without proving that.
        ASSERT_EQ(channel.Setup(4, earlier, 4, earlier), KEL_STATUS_SUCCESS);
        EXPECT_EQ(channel.Setup(4, c.request, 4, c.response), KEL_STATUS_INVALID_PARAMS);
        EXPECT_EQ(TakeSendBlock(channel).status, KEL_STATUS_NO_DATA_AVAILABLE);
        channel.OnRecord(block, 4);  // no response block: nothing happens
        EXPECT_EQ(channel.ReceivedLength(), 0u);
    }
}

}  // namespace
