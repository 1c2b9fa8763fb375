/*
 * Switches on one kind of reply fault at a time and checks both what reaches the client and what
 * the module counts. A test sets its faults first, then sends through SendAndWait, which returns
 * once the module's counters show a decision about the request. Only then can the absence of a
 * datagram or the value of a counter be judged without racing the module. Delays and silent
 * periods run on the stepped clock, so they end when the test advances it.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"

namespace simtest {
namespace {

using ostrelsim::Counters;
using ostrelsim::FaultSettings;
using namespace std::chrono_literals;

class FaultTest : public SimFixture {
protected:
    // Starts from default settings on every call, so earlier faults are replaced and not merged. A
    // callback that changes nothing switches them all off.
    void SetFaults(const std::function<void(FaultSettings&)>& change)
    {
        FaultSettings faults;
        change(faults);
        module->SetFaults(faults);
    }

    // Sends a request and waits until the module has decided about its reply.
    void SendAndWait(uint16_t sequence, uint8_t tryIndex = 0)
    {
        // The snapshot has to precede the send. Taken afterwards, it could already include this
        // request's outcome, and the wait would run into its timeout.
        const uint64_t before = Decided(module->GetCounters());
        client->Send(BuildFrame(sequence, {{0x44, {}}}, tryIndex));
        ASSERT_TRUE(module->WaitFor([&](const Counters& c) { return Decided(c) > before; }, 10s));
    }

    // The sum of the outcomes a request can have. Requests ignored during silence are part of it,
    // so SendAndWait also returns when no reply will ever come.
    static uint64_t Decided(const Counters& c)
    {
        return c.repliesSent + c.repliesDropped + c.repliesDelayed + c.ignoredWhileSilent;
    }

    // The drop decisions of 100 requests under the given seed.
    std::vector<bool> DropPattern(uint64_t seed)
    {
        // Applying the settings also restarts the random sequence from the seed, which is what
        // lets two calls with the same seed give the same pattern on one module.
        SetFaults([seed](FaultSettings& f) {
            f.seed = seed;
            f.dropShare = 0.5;
        });
        std::vector<bool> dropped;
        for (uint16_t sequence = 10; sequence < 110; ++sequence) {
            const uint64_t before = module->GetCounters().repliesDropped;
            SendAndWait(sequence);
            const bool wasDropped = module->GetCounters().repliesDropped > before;
            if (!wasDropped) {
                // Takes the reply off the socket so that it is not left over for a later Receive.
                EXPECT_TRUE(client->Receive());
            }
            dropped.push_back(wasDropped);
        }
        return dropped;
    }
};

TEST_F(FaultTest, DroppedRepliesAreNotSent)
{
    SetFaults([](FaultSettings& f) { f.dropShare = 1.0; });
    SendAndWait(10);
    EXPECT_FALSE(client->Receive(50ms));
    EXPECT_EQ(module->GetCounters().repliesDropped, 1u);
}

TEST_F(FaultTest, DropDecisionsRepeatForTheSameSeed)
{
    const std::vector<bool> first = DropPattern(7);
    EXPECT_EQ(DropPattern(7), first);
    EXPECT_NE(DropPattern(8), first);
    const auto drops = std::count(first.begin(), first.end(), true);
    // With a share of 0.5 about 50 of 100 replies are dropped. The wide bounds only rule out a
    // share that is ignored or applied to nearly everything, whatever the seed.
    EXPECT_GT(drops, 20);
    EXPECT_LT(drops, 80);
}

TEST_F(FaultTest, DelayedReplyIsOvertakenAndSentWhenDue)
{
    SetFaults([](FaultSettings& f) {
        f.delayShare = 1.0;
        f.delayMs = 50;
    });
    SendAndWait(10);
    EXPECT_EQ(module->GetCounters().repliesDelayed, 1u);
    // Removing the delay lets request 11 be answered at once. The reply to request 10 stays queued
    // with the due time it was given.
    SetFaults([](FaultSettings&) {});
    EXPECT_EQ(client->Exchange(11, {{0x44, {}}}).sequence, 11);
    EXPECT_FALSE(client->Receive(50ms));  // the module's clock has not moved
    // The delay was 50 ms of module time, so this step makes the held reply due; the real 50 ms
    // waited above did not.
    clock.AdvanceMs(50);
    const std::optional<Bytes> late = client->Receive();
    ASSERT_TRUE(late);
    EXPECT_EQ(ParseReply(*late)->sequence, 10);
}

TEST_F(FaultTest, DuplicatedReplyArrivesTwice)
{
    SetFaults([](FaultSettings& f) { f.duplicateShare = 1.0; });
    SendAndWait(10);
    const std::optional<Bytes> first = client->Receive();
    const std::optional<Bytes> second = client->Receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(ParseReply(*first)->sequence, 10);
    const Counters c = module->GetCounters();
    EXPECT_EQ(c.repliesDuplicated, 1u);
    // One request with one reply, but two datagrams: the copy is counted as sent too.
    EXPECT_EQ(c.datagramsSent, 2u);
}

TEST_F(FaultTest, GarbageWithAStartMarkPrecedesTheReply)
{
    SetFaults([](FaultSettings& f) { f.garbageShare = 1.0; });
    for (uint16_t sequence = 10; sequence < 40; ++sequence) {
        SendAndWait(sequence);
        const std::optional<Bytes> datagram = client->Receive();
        ASSERT_TRUE(datagram);
        // The reply is the well-formed frame that ends the datagram.
        const std::size_t replySize = 8 + 6 + 12;
        // A status reply has an 8-byte frame header, a 6-byte record header and 12 bytes of
        // payload, 26 in all. Whatever exceeds that in front is garbage.
        ASSERT_GT(datagram->size(), replySize);
        const std::size_t garbage = datagram->size() - replySize;
        EXPECT_LE(garbage, 16u);
        const Bytes prefix(datagram->begin(), datagram->begin() + static_cast<long>(garbage));
        // The garbage holds a start mark of its own, so a receiver cannot simply take the first
        // 0x5A as the beginning of the frame.
        EXPECT_NE(std::find(prefix.begin(), prefix.end(), 0x5A), prefix.end());
        const std::optional<Reply> reply =
            ParseReply(Bytes(datagram->begin() + static_cast<long>(garbage), datagram->end()));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->sequence, sequence);
    }
    EXPECT_EQ(module->GetCounters().garbageInjected, 30u);
}

TEST_F(FaultTest, WrongSequenceNumber)
{
    SetFaults([](FaultSettings& f) { f.wrongSequenceShare = 1.0; });
    SendAndWait(300);
    const std::optional<Bytes> datagram = client->Receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(ParseReply(*datagram)->sequence, 301);
    EXPECT_EQ(module->GetCounters().wrongSequenceInjected, 1u);
}

TEST_F(FaultTest, OldTryIndexWithTheEchoFlagSet)
{
    ostrelsim::DeviceSettings device;
    // With the echo switched off the reply flag would be 0. The fault sets it nevertheless and
    // reports the try before the current one, so try 3 comes back as 2.
    device.echoTryIndex = false;
    module->SetDevice(device);
    SetFaults([](FaultSettings& f) { f.oldTryIndexShare = 1.0; });
    SendAndWait(10, 3);
    const std::optional<Bytes> datagram = client->Receive();
    ASSERT_TRUE(datagram);
    const std::optional<Reply> reply = ParseReply(*datagram);
    EXPECT_EQ(reply->tryEcho, 1);
    EXPECT_EQ(reply->tryIndex, 2);
    EXPECT_EQ(module->GetCounters().oldTryIndexInjected, 1u);
}

TEST_F(FaultTest, SilentModuleAnswersNothingUntilItComesBack)
{
    module->SetSilent(true);
    SendAndWait(10);
    client->Send(ProbeFrame(0));
    // Probes are ignored like requests, so one of each brings the counter to 2. Waiting for it
    // ensures that both were handled before silence is checked.
    ASSERT_TRUE(module->WaitFor([](const Counters& c) { return c.ignoredWhileSilent == 2; }, 10s));
    EXPECT_FALSE(client->Receive(50ms));
    module->SetSilent(false);
    EXPECT_EQ(client->Exchange(11, {{0x44, {}}}).sequence, 11);
}

TEST_F(FaultTest, SilenceAfterRepliesEndsAfterItsTime)
{
    SetFaults([](FaultSettings& f) {
        f.silentAfterReplies = 3;
        f.silentForMs = 50;
    });
    // These three replies use up silentAfterReplies, so request 13 is the first to meet silence.
    // Request 14 follows after the 50 ms have passed and is only the first reply of a new count,
    // so no second period starts.
    for (uint16_t sequence = 10; sequence < 13; ++sequence)
        client->Exchange(sequence, {{0x44, {}}});
    SendAndWait(13);
    EXPECT_FALSE(client->Receive(50ms));
    clock.AdvanceMs(50);
    EXPECT_EQ(client->Exchange(14, {{0x44, {}}}).sequence, 14);
    const Counters c = module->GetCounters();
    EXPECT_EQ(c.silentPeriods, 1u);
    EXPECT_EQ(c.ignoredWhileSilent, 1u);
}

TEST_F(FaultTest, FirstProbesAreDropped)
{
    SetFaults([](FaultSettings& f) { f.dropFirstProbes = 2; });
    for (uint8_t probe = 0; probe < 2; ++probe)
        client->Send(ProbeFrame(probe));
    // Both dropped probes must have been processed before the third is sent, and no reply exists
    // to wait for.
    ASSERT_TRUE(module->WaitFor([](const Counters& c) { return c.probesDropped == 2; }, 10s));
    client->Send(ProbeFrame(2));
    const std::optional<Bytes> reply = client->Receive();
    ASSERT_TRUE(reply);
    // Byte 5 of a probe reply carries the try index, which shows that the third probe was the one
    // answered.
    EXPECT_EQ((*reply)[5], 2);
    EXPECT_EQ(module->GetCounters().probesAnswered, 1u);
}

} // namespace
} // namespace simtest
