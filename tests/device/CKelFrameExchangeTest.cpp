// The cyclic exchange against a fake link: frames on the wire, replies in pieces and with
// garbage, retries, counters and the device notification.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "DeviceFixture.h"

namespace {

// A frame opens with 8 header bytes, then come 6 per record, the first of them the channel: record
// 1 is read at byte 14. at() throws on the empty frame that WaitFrame returns after a timeout, so
// the test fails instead of reading past the end.
uint8_t RecordChannel(const Bytes& frame, size_t i) { return frame.at(8 + 6 * i); }

std::vector<uint8_t> Channels(const Bytes& frame)
{
    std::vector<uint8_t> channels;
    for (size_t i = 0; i < frame.at(1); ++i)
        channels.push_back(RecordChannel(frame, i));
    return channels;
}

}  // namespace

using CKelFrameExchangeTest = DeviceFixture;

TEST_F(CKelFrameExchangeTest, FirstFrameCarriesTheExampleLayout)
{
    const uint8_t a = 0xA1;
    const uint8_t b = 0xB2;
    // Channel 0x40 is set up before 0x38, yet 0x38 comes first on the wire: records go by channel
    // number, not by order of set-up.
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &b, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->SetupStaticChannel(0x38, 1, &a, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    const Bytes frame = provider.WaitFrame(0);
    device->Stop();
    // Total 0x16 is 22: 8 header bytes, two record headers of 6 and two payload bytes. Payloads
    // follow all the record headers, so they lie at 0x14 (20) and 0x15. The sequence in bytes 6
    // and 7 starts at 10.
    const Bytes expected = {0x5A, 0x02, 0x00, 0x16, 0x00, 0x00, 0x00, 0x0A,
                            0x38, 0x00, 0x00, 0x01, 0x00, 0x14,
                            0x40, 0x00, 0x00, 0x01, 0x00, 0x15, 0xA1, 0xB2};
    EXPECT_EQ(frame, expected);
}

class SmallFramesExchangeTest : public DeviceFixture {
protected:
    // Room for two records of 100 bytes, not three.
    SmallFramesExchangeTest() : DeviceFixture(8 + 2 * (6 + 100), 800) {}
};

TEST_F(SmallFramesExchangeTest, ChannelsShareFramesInTurnsWithoutWrapping)
{
    std::vector<uint8_t> block(100, 0x11);
    for (uint32_t channel : {0x10u, 0x20u, 0x30u})
        ASSERT_EQ(device->SetupStaticChannel(channel, 100, block.data(), 16), KEL_STATUS_SUCCESS);
    AnswerEverything({7});
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    const Bytes f0 = provider.WaitFrame(0);
    const Bytes f1 = provider.WaitFrame(1);
    const Bytes f2 = provider.WaitFrame(2);
    device->Stop();
    EXPECT_EQ(Channels(f0), (std::vector<uint8_t>{0x10, 0x20}));
    // Frame 1 has room for a second record, yet 0x10 is not put behind 0x30: the next round over
    // the channels starts in a frame of its own.
    EXPECT_EQ(Channels(f1), (std::vector<uint8_t>{0x30}));
    EXPECT_EQ(Channels(f2), (std::vector<uint8_t>{0x10, 0x20}));
    EXPECT_EQ(SequenceOf(f1), SequenceOf(f0) + 1);
}

TEST_F(CKelFrameExchangeTest, UnansweredFramesAreRetriedWithTheirTryIndex)
{
    const uint8_t block = 0x42;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    // Only the third transmission is answered, echoing its try index.
    provider.SetResponder([](const Bytes& request, size_t) {
        // Byte 5 of a request is its try index, so transmissions 0 and 1 stay unanswered. The
        // answer to index 2 sets the echo flag, which makes the device compare the echoed index
        // too.
        if (request[5] != 2)
            return std::vector<Bytes>{};
        return std::vector<Bytes>{MakeReply(request, {{9}}, 1, 2)};
    });
    CallbackCounter values;
    Watch(0x40, values);
    ASSERT_EQ(device->Start(1, 5000, 5, 20), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(values.WaitFor(1));
    device->Stop();
    const Bytes t0 = provider.WaitFrame(0);
    const Bytes t1 = provider.WaitFrame(1);
    const Bytes t2 = provider.WaitFrame(2);
    EXPECT_EQ(t0[5], 0);
    EXPECT_EQ(t1[5], 1);
    EXPECT_EQ(t2[5], 2);
    // A retry keeps the frame's sequence number; the try index tells the transmissions apart.
    EXPECT_EQ(SequenceOf(t0), SequenceOf(t2));
    const auto retries = provider.Retries();
    // At least two, not exactly: the exchange runs on until Stop, and later frames may add retries
    // of their own. The list starts with 1 because the link is told of retries, not of a first
    // transmission.
    ASSERT_GE(retries.size(), 2u);
    EXPECT_EQ(retries[0], 1);
    EXPECT_EQ(retries[1], 2);
    EXPECT_EQ(State().replyErrors, 0u);
}

TEST_F(CKelFrameExchangeTest, GarbageAndSplitRepliesReachTheChannel)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    provider.SetResponder([](const Bytes& request, size_t) {
        const Bytes reply = MakeReply(request, {{0xDE, 0xAD, 0xBE, 0xEF}});
        // Neither start mark in the garbage is followed by the expected record count of 1, but by
        // 0x5A and 0x07. The reply is cut after three bytes, between the two bytes of its total
        // length, so its header has to be put together from two deliveries.
        return std::vector<Bytes>{{0x00, 0x5A, 0x5A, 0x07, 0x13},
                                  Bytes(reply.begin(), reply.begin() + 3),
                                  Bytes(reply.begin() + 3, reply.end())};
    });
    CallbackCounter values;
    Watch(0x40, values);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(values.WaitFor(2));
    device->Stop();
    uint8_t buffer[16] = {};
    uint32_t count = 0;
    ASSERT_EQ(device->ReadStatic(0x40, 16, buffer, &count), KEL_STATUS_SUCCESS);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(0, std::memcmp(buffer, "\xDE\xAD\xBE\xEF", 4));
    // A start mark with a wrong record count is skipped as noise and does not count as a rejected
    // reply.
    EXPECT_EQ(State().replyErrors, 0u);
}

TEST_F(CKelFrameExchangeTest, RejectedRepliesAreCountedAndReported)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    // Every transmission first gets a reply with a wrong sequence number, then one that echoes
    // an old try index, then the right one.
    provider.SetResponder([](const Bytes& request, size_t) {
        const uint16_t sequence = SequenceOf(request);
        // The pieces are delivered in this order within one Send, so both bad replies are rejected
        // before the good one ends the wait. The second echoes try 3 while the frame went out as
        // try 0.
        return std::vector<Bytes>{MakeReply(request, {{1}}, 0, 0, sequence + 1),
                                  MakeReply(request, {{1}}, 1, 3),
                                  MakeReply(request, {{2}}, 1, 0)};
    });
    CallbackCounter values;
    CallbackCounter trouble;
    Watch(0x40, values);
    Watch(KEL_OPCODE_DEVICE, trouble);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(values.WaitFor(3));
    device->Stop();
    const DeviceState state = State();
    // Read after Stop, when the exchange no longer moves the totals. Three delivered values mean
    // at least 3 * 2 = 6 rejections, and a frame sent can add two at most.
    const uint32_t frames = static_cast<uint32_t>(provider.FrameCount());
    // Two rejections per answered frame; the last frame may have been stopped before its reply.
    EXPECT_GE(state.replyErrors, 2u * 3u);
    EXPECT_LE(state.replyErrors, 2u * frames);
    EXPECT_EQ(trouble.Count(), static_cast<int>(state.replyErrors));
}

TEST_F(CKelFrameExchangeTest, RecordsAreRoutedByTheirLowSevenBitsAndOthersCounted)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->SetupStaticChannel(0x41, 1, &block, 16), KEL_STATUS_SUCCESS);
    provider.SetResponder([](const Bytes& request, size_t) {
        Bytes reply = MakeReply(request, {{5}, {6}});
        // 0xC0 & 0x7F is 0x40: the top bit plays no part in the routing.
        reply[8] = 0xC0;       // routed to 0x40
        reply[8 + 6] = 0x55;   // no such channel
        return std::vector<Bytes>{reply};
    });
    CallbackCounter values;
    Watch(0x40, values);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(values.WaitFor(2));
    device->Stop();
    const DeviceState state = State();
    EXPECT_GE(state.discarded, 2u);
    // Discards are counted under the number found in the record, even though no such channel was
    // set up.
    EXPECT_EQ(state.byChannel[0x55], state.discarded);
    uint8_t value = 0;
    uint32_t count = 0;
    device->ReadStatic(0x40, 1, &value, &count);
    EXPECT_EQ(value, 5);
    device->ReadStatic(0x41, 1, &value, &count);
    EXPECT_EQ(count, 0u);
}

TEST_F(CKelFrameExchangeTest, RecordsReachingBeyondTheFrameAreNotDelivered)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->SetupStaticChannel(0x41, 1, &block, 16), KEL_STATUS_SUCCESS);
    provider.SetResponder([](const Bytes& request, size_t) {
        Bytes reply = MakeReply(request, {{5}, {6}});
        // Byte 17 is the low length byte of record 1. Its payload starts at 21 and the frame ends
        // at 22, so a length of 255 would reach byte 276. The total length in the frame header
        // stays right, so the frame is accepted and the record is judged by itself.
        reply[8 + 6 + 3] = 0xFF;  // second record: length 255 beyond the frame's end
        return std::vector<Bytes>{reply};
    });
    CallbackCounter values;
    Watch(0x40, values);
    ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
    // Values still arrive at 0x40: a bad record does not cost the good one before it.
    ASSERT_TRUE(values.WaitFor(2));
    device->Stop();
    uint8_t value = 0;
    uint32_t count = 0;
    device->ReadStatic(0x41, 1, &value, &count);
    EXPECT_EQ(count, 0u);
    const DeviceState state = State();
    EXPECT_GE(state.byChannel[0x41], 2u);
    EXPECT_EQ(state.byChannel[0x41], state.discarded);
}

TEST_F(CKelFrameExchangeTest, SilenceBeyondTheDisconnectTimeoutIsReported)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    CallbackCounter trouble;
    Watch(KEL_OPCODE_DEVICE, trouble);
    // No responder is set, so nothing is answered. The disconnect timeout of 30 passes after a few
    // reply waits of 10, and two notifications are required, so the report has to repeat while the
    // silence lasts.
    ASSERT_EQ(device->Start(1, 30, 2, 10), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(trouble.WaitFor(2));
    device->Stop();
    EXPECT_GE(State().lastMsg, 30u);
    EXPECT_EQ(State().sendErrors, 0u);
}

TEST_F(CKelFrameExchangeTest, AnsweredDeviceNeverFiresTheDeviceNotification)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    AnswerEverything({3});
    CallbackCounter values;
    CallbackCounter trouble;
    Watch(0x40, values);
    Watch(KEL_OPCODE_DEVICE, trouble);
    ASSERT_EQ(device->Start(1, 500, 10, 75), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(values.WaitFor(50));
    device->Stop();
    EXPECT_EQ(trouble.Count(), 0);
}

TEST_F(CKelFrameExchangeTest, StopEndsAReplyWaitAtOnce)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(1, 60000, 10, 60000), KEL_STATUS_SUCCESS);
    // The frame must be out first; otherwise Stop could end the exchange before a reply wait had
    // begun.
    ASSERT_FALSE(provider.WaitFrame(0).empty());
    const auto before = std::chrono::steady_clock::now();
    device->Stop();
    // Five seconds leave room for a slow machine, yet are far below the reply wait asked for in
    // Start.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST_F(CKelFrameExchangeTest, RefreshChangesWhatGoesOnTheWire)
{
    uint8_t outputs[2] = {1, 2};
    ASSERT_EQ(device->SetupStaticChannel(0x42, 2, outputs, 64), KEL_STATUS_SUCCESS);
    AnswerEverything({0});
    ASSERT_EQ(device->Start(1, 500, 3, 75), KEL_STATUS_SUCCESS);
    const Bytes first = provider.WaitFrame(0);
    outputs[0] = 9;  // not on the wire until refreshed
    ASSERT_EQ(device->RefreshChannel(0x42), KEL_STATUS_SUCCESS);
    Bytes frame;
    // Frames sent before the refresh still carry the old value, so the loop walks on until the new
    // one appears. With one record the payload starts at byte 8 + 6 = 14. An empty frame means
    // that the wait ran out, and the assertion ends the loop.
    for (size_t i = 1; frame.empty() || frame[14] != 9; ++i) {
        frame = provider.WaitFrame(i);
        ASSERT_FALSE(frame.empty());
    }
    device->Stop();
    EXPECT_EQ(first[14], 1);
    EXPECT_EQ(frame[15], 2);
}

TEST_F(CKelFrameExchangeTest, CommandsOnTwoChannelsFromTwoThreads)
{
    provider.SetResponder([](const Bytes& request, size_t) {
        std::vector<Bytes> payloads;
        for (size_t i = 0; i < request[1]; ++i) {
            // A frame may carry one command or both, depending on how the threads fall, so the
            // payload is picked by channel and not by position.
            const uint8_t channel = request[8 + 6 * i];
            payloads.push_back(channel == 0x05 ? Bytes{'#', 'S', '#'} : Bytes{0x51, 0, 0, 0});
        }
        return std::vector<Bytes>{MakeReply(request, payloads)};
    });
    ASSERT_EQ(device->Start(1, 500, 10, 75), KEL_STATUS_SUCCESS);
    char text[1500] = {};
    uint8_t status[1500] = {};
    uint32_t textLength = 0;
    uint32_t statusLength = 0;
    KEL_STATUS textResult = 0;
    KEL_STATUS statusResult = 0;
    // Each thread writes its own buffer, length and result, which are read after the joins, so no
    // lock is needed. The commands wait for their replies, so Stop has to come after both joins.
    std::thread t1([&] {
        textResult = device->WriteCommand(0x05, 3, "#1#", 1500, text, &textLength, 5000);
    });
    std::thread t2([&] {
        statusResult = device->WriteCommand(0x44, 0, "", 1500, status, &statusLength, 5000);
    });
    t1.join();
    t2.join();
    device->Stop();
    EXPECT_EQ(textResult, KEL_STATUS_SUCCESS);
    EXPECT_EQ(std::string(text, textLength), "#S#");
    EXPECT_EQ(statusResult, KEL_STATUS_SUCCESS);
    EXPECT_EQ(statusLength, 4u);
    EXPECT_EQ(status[0], 0x51);
}

namespace {

// A notification callback that reads channel 0x40 before it counts the firing. The value is stored
// before the counter rises, so a test that has waited on the counter finds it there. The device
// pointer must be set before the first firing, as the callback uses it unchecked.
struct ReadInCallback {
    CKelDevice* device = nullptr;
    uint8_t seen = 0;
    CallbackCounter counter;
    static void Callback(uintptr_t self)
    {
        auto* me = reinterpret_cast<ReadInCallback*>(self);
        uint32_t count = 0;
        me->device->ReadStatic(0x40, 1, &me->seen, &count);
        CallbackCounter::Callback(reinterpret_cast<uintptr_t>(&me->counter));
    }
};

}  // namespace

TEST_F(CKelFrameExchangeTest, ACallbackMayReadTheBlockThatHasJustArrived)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    AnswerEverything({0x77});
    // The device is given just the address of this object, which therefore has to live until Stop
    // has ended the exchange.
    ReadInCallback reader;
    reader.device = device;
    device->SetNotificationCallback(0x40, &ReadInCallback::Callback,
                                    reinterpret_cast<uintptr_t>(&reader));
    ASSERT_EQ(device->Start(1, 500, 10, 75), KEL_STATUS_SUCCESS);
    // If the device called back while holding a non-recursive lock that ReadStatic also takes, the
    // callback would not return and this wait would run out.
    ASSERT_TRUE(reader.counter.WaitFor(1));
    device->Stop();
    EXPECT_EQ(reader.seen, 0x77);
}

TEST_F(CKelFrameExchangeTest, RandomRepliesWithAValidHeaderNeverReachOutsideTheFrame)
{
    // Replies that pass the header checks but carry random record headers, offsets and lengths;
    // the receive buffer is exactly the link's size, so a read past it is caught by the sanitizer.
    const uint8_t block = 0;
    uint8_t dynamic[64] = {};
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->SetupStaticChannel(0x41, 1, &block, 800), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->SetupDynamicChannel(0x42, 1, &block), KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->AttachBuffer(0x42, sizeof dynamic, dynamic), KEL_STATUS_SUCCESS);
    uint32_t seed = 2024;
    // The fixed seed makes the numbers repeatable, and the shift drops the low bits, which have
    // short periods in a generator of this kind. Once the exchange runs, only the responder calls
    // it, so the seed needs no lock.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    provider.SetResponder([&next](const Bytes& request, size_t) {
        // A total length below the record headers makes no frame; every other one is taken.
        const uint32_t headers = 8 + 6 * request[1];
        // With two records, headers is 20 and the reply gets 20 to 799 bytes, within the 800 the
        // link receives.
        Bytes reply(headers + next() % (800 - headers));
        for (auto& b : reply)
            b = static_cast<uint8_t>(next());
        // From here on the fields that the header check looks at are put right. Echo flag 0 keeps
        // the random try index in byte 5 from being compared.
        reply[0] = 0x5A;
        reply[1] = request[1];
        reply[4] = 0;
        reply[6] = request[6];
        reply[7] = request[7];
        // The total lies between headers and the reply's full size, both included, so the frame is
        // complete on delivery and stray bytes may follow its end.
        const uint32_t total = headers + next() % (reply.size() - headers + 1);
        reply[2] = static_cast<uint8_t>(total >> 8);
        reply[3] = static_cast<uint8_t>(total);
        return std::vector<Bytes>{reply};
    });
    ASSERT_EQ(device->Start(0, 500, 1, 75), KEL_STATUS_SUCCESS);
    ASSERT_FALSE(provider.WaitFrame(3000).empty());
    device->Stop();
    // Most random channel bytes name none of the three channels, so a count of 0 would mean that
    // the records were not looked at.
    EXPECT_GT(State().discarded, 0u);
}

TEST_F(CKelFrameExchangeTest, InitWhileAFrameIsOnTheWireKeepsItsRepliesAcceptable)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    provider.SetResponder([&](const Bytes& request, size_t index) {
        // A caller initialises the device between the first send and its reply.
        if (index == 0) {
            // The responder runs inside Send, after the frame is recorded and before its reply is
            // delivered, which puts Init between the two. The channel is set up again so that the
            // second frame has something to carry.
            device->Init();
            device->SetupStaticChannel(0x40, 1, &block, 16);
        }
        return std::vector<Bytes>{MakeReply(request, {{1}})};
    });
    ASSERT_EQ(device->Start(1, 500, 10, 75), KEL_STATUS_SUCCESS);
    const Bytes first = provider.WaitFrame(0);
    const Bytes second = provider.WaitFrame(1);
    device->Stop();
    // The first frame was answered, not sent again; the next one starts the sequence anew.
    EXPECT_EQ(second.at(5), 0);
    EXPECT_EQ(SequenceOf(first), 10);
    // Without the Init the second frame would carry 11.
    EXPECT_EQ(SequenceOf(second), 10);
    EXPECT_EQ(State().replyErrors, 0u);
}

TEST_F(CKelFrameExchangeTest, AReplyWhoseLengthLiesDoesNotCostTheLaterTries)
{
    const uint8_t block = 0;
    ASSERT_EQ(device->SetupStaticChannel(0x40, 1, &block, 16), KEL_STATUS_SUCCESS);
    struct SCase {
        const char* name;
        uint16_t total;
    };
    // With one record the shortest valid total is 8 + 6 = 14, so 13 is one too few, and 0xFFFF is
    // far above the 800 bytes of the receive buffer. If that length were believed, the buffer
    // would wait for bytes that do not come and swallow the good replies to later tries.
    const SCase cases[] = {{"beyond the receive buffer", 0xFFFF}, {"below the record headers", 13}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first transmission of each frame is answered with a corrupted length.
        provider.SetResponder([&c](const Bytes& request, size_t) {
            Bytes reply = MakeReply(request, {{9}});
            if (request[5] == 0) {
                reply[2] = static_cast<uint8_t>(c.total >> 8);
                reply[3] = static_cast<uint8_t>(c.total);
            }
            return std::vector<Bytes>{reply};
        });
        CallbackCounter values;
        Watch(0x40, values);
        ASSERT_EQ(device->Start(1, 60000, 3, 20), KEL_STATUS_SUCCESS);
        ASSERT_TRUE(values.WaitFor(2));
        device->Stop();
        // Two values stand for two answered frames, each with one corrupted first reply.
        EXPECT_GE(State().replyErrors, 2u);
    }
}

namespace {

std::vector<pid_t> Threads()
{
    std::vector<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return threads;
}

// The CPU time a thread of this process has used, from the scheduler's statistics.
std::chrono::nanoseconds CpuTime(pid_t thread)
{
    // The first number in schedstat is the time spent on the CPU, in nanoseconds.
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    long long ns = 0;
    stat >> ns;
    return std::chrono::nanoseconds(ns);
}

}  // namespace

TEST_F(CKelFrameExchangeTest, AtPeriodZeroWithNothingToSendTheExchangeSleepsUntilAChannelChanges)
{
    const uint8_t selector = 0;
    // A dynamic channel asks for nothing until a buffer is attached.
    ASSERT_EQ(device->SetupDynamicChannel(0x60, 1, &selector), KEL_STATUS_SUCCESS);
    // A sanitizer's run-time starts a thread of its own with the first thread a program makes;
    // one made and joined here keeps that thread out of the count.
    std::thread([] {}).join();
    const std::vector<pid_t> before = Threads();
    ASSERT_EQ(device->Start(0, 500, 1, 75), KEL_STATUS_SUCCESS);
    std::vector<pid_t> started;
    for (const pid_t thread : Threads()) {
        if (std::find(before.begin(), before.end(), thread) == before.end())
            started.push_back(thread);
    }
    // Exactly one new thread, or the CPU time measured below could belong to something other than
    // the exchange.
    ASSERT_EQ(started.size(), 1u);
    // Not a synchronisation: a stretch of time in which an exchange with nothing to send must
    // sleep. One that comes round again at once uses it all, and even on a crowded machine far
    // more than the bound.
    const std::chrono::nanoseconds cpuBefore = CpuTime(started[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(CpuTime(started[0]) - cpuBefore, std::chrono::milliseconds(30));
    EXPECT_EQ(provider.FrameCount(), 0u);

    uint8_t buffer[64] = {};
    // Attaching the buffer is the change that has to wake the sleeping exchange.
    ASSERT_EQ(device->AttachBuffer(0x60, sizeof buffer, buffer), KEL_STATUS_SUCCESS);
    const Bytes frame = provider.WaitFrame(0);
    device->Stop();
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(RecordChannel(frame, 0), 0x60);
}
