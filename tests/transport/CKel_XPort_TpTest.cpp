/*
 * Tests one provider directly against module sockets on loopback, without an enumerator: the probe
 * it sends, the replies it accepts, its size limits, and its receive thread. The fixture takes the
 * provider through its set-up and leaves it unopened. Tests that send from the module first call
 * Probe, from which the module side learns where the provider's socket is. Tests of reception then
 * open the provider, set the callback and start the thread, in that order, and read what arrived
 * from the collector.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

#include "CFakeXPortModule.h"
#include "CFrameCollector.h"
#include "CKel_XPort_Connection.h"
#include "CKel_XPort_Tp.h"

namespace {

// A provider set up as an enumeration sets it up, facing a module socket at 127.0.0.2.
class XPortProviderTest : public ::testing::Test {
protected:
    // The order matters: SetDestination reports KEL_STATUS_NOT_INITIALIZED on a provider without
    // its set-up, so connection and socket come first. A failed assertion here keeps the test body
    // from running.
    void SetUp() override
    {
        ASSERT_TRUE(module.IsBound());
        ASSERT_EQ(provider.SetConnection(new CKel_XPort_Connection(127, 0, 0, 2, module.Port())),
                  KEL_STATUS_SUCCESS);
        ASSERT_EQ(provider.OpenSocket(0, 0), 0);
        ASSERT_EQ(provider.SetBufferSizes(800, 800), KEL_STATUS_SUCCESS);
        ASSERT_EQ(provider.SetDestination(), KEL_STATUS_SUCCESS);
        provider.BuildProbe();
    }

    // Sends probe `number` and takes it in at the module, which learns the provider's address.
    Bytes Probe(uint8_t number)
    {
        EXPECT_EQ(provider.SendProbe(number), KEL_STATUS_SUCCESS);
        Bytes probe;
        EXPECT_TRUE(module.Receive(probe, client, 5000));
        return probe;
    }

    // Opens the provider and starts its reception into `collector`.
    void StartReceiving()
    {
        Probe(0);
        ASSERT_EQ(provider.Open(), KEL_STATUS_SUCCESS);
        provider.SetReceiveCallback(&CFrameCollector::Callback, &collector);
        ASSERT_EQ(provider.StartReception(), KEL_STATUS_SUCCESS);
    }

    // Sends `frame` from the module until it is delivered. The datagram sent before it has been
    // taken from the socket then; a small socket buffer may drop a datagram sent too soon after
    // another, hence the repetition.
    void AwaitDelivery(const Bytes& frame)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Only frames from this index on are searched. Tests wait for the same marker more
            // than once, and one delivered earlier must not end a later wait.
            const size_t before = collector.Wait(0).size();
            ASSERT_TRUE(module.SendTo(client, frame));
            const auto frames = collector.Wait(before + 1, 200);
            if (std::find(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end(),
                          frame) != frames.end())
                return;
        }
        FAIL() << "never delivered";
    }

    CModuleSocket module{2, 0};
    CFrameCollector collector;  // outlives the provider that calls it
    CKel_XPort_Tp provider;
    // All zero until Probe fills it in, so a test must call Probe or StartReceiving before it
    // sends from a module socket.
    sockaddr_in client{};
};

TEST_F(XPortProviderTest, ProbeIsTheExactDiscoveryFrameWithItsNumber)
{
    // Bytes 2 and 3 hold the length with the high byte first, 0x000E for these 14 bytes; byte 5
    // holds the number passed to SendProbe.
    EXPECT_EQ(Probe(7), (Bytes{0x5A, 0x01, 0x00, 0x0E, 0x00, 0x07, 0x00, 0x01, 0x01, 0x00, 0x00,
                              0x00, 0x00, 0x00}));
    EXPECT_EQ(Probe(255)[5], 255);
    EXPECT_EQ(ntohl(client.sin_addr.s_addr), 0x7F000001u) << "sent from loopback";
}

struct SReplyCase {
    const char* name;
    size_t index;  // byte to change, or past the end to keep the reply
    uint8_t value;
    size_t length;  // bytes sent of the changed reply
    bool valid;

    friend void PrintTo(const SReplyCase& c, std::ostream* os) { *os << c.name; }
};

class ProbeReplyTest : public XPortProviderTest,
                       public ::testing::WithParamInterface<SReplyCase> {};

TEST_P(ProbeReplyTest, AcceptsOnlyAWellFormedReply)
{
    const SReplyCase& c = GetParam();
    Probe(3);
    // A valid reply first leaves a well-formed header behind in the probe receive buffer, so
    // that only the checks on the second datagram itself can reject it.
    ASSERT_TRUE(module.SendTo(client, ProbeReply(3)));
    // This check also takes the first datagram off the socket, so the next check judges the
    // changed reply.
    ASSERT_EQ(provider.CheckProbeReply(), KEL_STATUS_SUCCESS);
    Bytes reply = ProbeReply(3);
    if (c.index < reply.size())
        reply[c.index] = c.value;
    // Cuts the datagram without touching its length field, so the two can disagree.
    reply.resize(c.length);
    ASSERT_TRUE(module.SendTo(client, reply));
    EXPECT_EQ(provider.CheckProbeReply(), c.valid ? KEL_STATUS_SUCCESS : KEL_STATUS_FAILED);
}

// Index 99 lies past the reply and changes nothing. LengthHighByte claims 0x0110, or 272 bytes,
// for the 16 sent. ShorterThanHeader sets the length field to 7 and sends 7 bytes, so the two
// agree and only a check of the minimum size can reject it. Changed try fields are accepted, so a
// late reply to an earlier probe still counts.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProbeReplyTest,
    ::testing::Values(SReplyCase{"Valid", 99, 0, 16, true},
                      SReplyCase{"LengthOneAbove", 3, 17, 16, false},
                      SReplyCase{"LengthOneBelow", 3, 15, 16, false},
                      SReplyCase{"LengthHighByte", 2, 1, 16, false},
                      SReplyCase{"StartMark", 0, 0x5B, 16, false},
                      SReplyCase{"SequenceLow", 7, 2, 16, false},
                      SReplyCase{"SequenceHigh", 6, 1, 16, false},
                      SReplyCase{"TryFieldsIgnored", 4, 1, 16, true},
                      SReplyCase{"OtherTryIndex", 5, 99, 16, true},
                      SReplyCase{"ShorterThanHeader", 3, 7, 7, false},
                      SReplyCase{"Empty", 99, 0, 0, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(XPortProviderTest, ReplyFromAnotherPortOrAddressIsNoReply)
{
    // Shares the module's address and differs only in its port. The replies sent below are well
    // formed, so only their sender can be the reason for refusing them.
    CModuleSocket otherPort(2, 0);
    CModuleSocket otherAddress(3, 0);
    ASSERT_TRUE(otherPort.IsBound());
    ASSERT_TRUE(otherAddress.IsBound());
    Probe(0);
    // One datagram at a time: a socket buffer of 800 bytes holds few datagrams.
    ASSERT_TRUE(otherPort.SendTo(client, ProbeReply(0)));
    EXPECT_EQ(provider.CheckProbeReply(), KEL_STATUS_FAILED);
    ASSERT_TRUE(otherAddress.SendTo(client, ProbeReply(0)));
    EXPECT_EQ(provider.CheckProbeReply(), KEL_STATUS_FAILED);
    ASSERT_TRUE(module.SendTo(client, ProbeReply(0)));
    EXPECT_EQ(provider.CheckProbeReply(), KEL_STATUS_SUCCESS);
    EXPECT_EQ(provider.CheckProbeReply(), KEL_STATUS_FAILED) << "one datagram per check";
}

TEST(XPortProviderSetUpTest, OperationsNeedTheirSetUp)
{
    CKel_XPort_Tp provider;
    EXPECT_EQ(provider.BusType(), KEL_BUS_XPORT);
    EXPECT_EQ(provider.SetDestination(), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(provider.SendProbe(0), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(provider.CheckProbeReply(), KEL_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(provider.StartReception(), KEL_STATUS_FAILED) << "no socket, no buffer";
    // Stopping a reception that was never started is no error, so a caller need not keep track of
    // it.
    EXPECT_EQ(provider.StopReception(), KEL_STATUS_SUCCESS);
}

TEST_F(XPortProviderTest, SendSizeMustHoldTheProbeAndSizesAreFixedOnceOpen)
{
    CKel_XPort_Tp fresh;
    ASSERT_EQ(fresh.OpenSocket(0, 0), 0);
    EXPECT_EQ(fresh.SetBufferSizes(13, 800), KEL_STATUS_INVALID_PARAMS);
    // 0x80000000 is one more than the largest signed 32-bit value and would turn negative as a
    // signed length.
    EXPECT_EQ(fresh.SetBufferSizes(0x80000000u, 800), KEL_STATUS_INVALID_PARAMS);
    // Exactly the size of the probe, hence the smallest send size accepted; the refusals before it
    // do not block a later valid call.
    EXPECT_EQ(fresh.SetBufferSizes(14, 900), KEL_STATUS_SUCCESS);
    uint32_t maxSend = 0;
    uint32_t maxReceive = 0;
    fresh.GetFrameSizes(maxSend, maxReceive);
    EXPECT_EQ(maxSend, 14u);
    EXPECT_EQ(maxReceive, 900u);

    ASSERT_EQ(provider.Open(), KEL_STATUS_SUCCESS);
    // The sizes themselves would be acceptable; the open state is what refuses them, hence
    // KEL_STATUS_FAILED and not KEL_STATUS_INVALID_PARAMS.
    EXPECT_EQ(provider.SetBufferSizes(1000, 1000), KEL_STATUS_FAILED);
    provider.GetFrameSizes(maxSend, maxReceive);
    EXPECT_EQ(maxSend, 800u);
    EXPECT_EQ(maxReceive, 800u);
}

TEST_F(XPortProviderTest, SendCarriesAtMostTheMaximumSize)
{
    Probe(0);
    ASSERT_EQ(provider.Open(), KEL_STATUS_SUCCESS);
    // One byte more than the 800 set in SetUp, while the next frame fills that size exactly.
    const Bytes tooLong(801, 0x11);
    const Bytes longest(800, 0x22);
    uint32_t sent = 0;
    EXPECT_EQ(provider.Send(tooLong.data(), 801, 0, &sent), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(provider.Send(tooLong.data(), -1, 0, &sent), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(provider.Send(nullptr, 1, 0, &sent), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(provider.Send(longest.data(), 800, 0, nullptr), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(provider.Send(longest.data(), 800, 0, &sent), KEL_STATUS_SUCCESS);
    EXPECT_EQ(sent, 800u);

    Bytes received;
    sockaddr_in from{};
    // Reads the oldest waiting datagram. Probe has already taken its own, so a refused frame that
    // had been sent would turn up here first.
    ASSERT_TRUE(module.Receive(received, from, 5000));
    EXPECT_EQ(received, longest) << "the refused frames were not sent";
}

TEST_F(XPortProviderTest, ReceiveThreadDeliversOnlyTheModulesDatagramsThatFit)
{
    StartReceiving();
    CModuleSocket otherPort(2, 0);
    CModuleSocket otherAddress(3, 0);
    const Bytes marker{5, 5};
    const Bytes longest(800, 4);
    ASSERT_TRUE(otherPort.SendTo(client, Bytes{1}));
    // Once the marker has arrived, the foreign datagram sent before it has been dealt with, so the
    // check at the end cannot run too early.
    AwaitDelivery(marker);
    ASSERT_TRUE(otherAddress.SendTo(client, Bytes{2}));
    AwaitDelivery(marker);
    // One byte over the buffer. If it were cut to 800 bytes and delivered, it would be 800 bytes
    // of 3, which differs from the 800 bytes of 4 in `longest`.
    ASSERT_TRUE(module.SendTo(client, Bytes(801, 3)));
    AwaitDelivery(longest);
    for (const Bytes& frame : collector.Wait(0))
        EXPECT_TRUE(frame == marker || frame == longest) << "a foreign or oversized datagram";
}

TEST_F(XPortProviderTest, StopReceptionEndsAPendingWaitAtOnceAndReceptionCanRestart)
{
    StartReceiving();
    ASSERT_TRUE(module.SendTo(client, Bytes{1}));
    ASSERT_EQ(collector.Wait(1).size(), 1u);  // the thread is back in its 5-second wait

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(provider.StopReception(), KEL_STATUS_SUCCESS);
    // Three seconds leave room for a slow machine and still lie well below the 5-second wait, so a
    // stop that sat out that wait would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3))
        << "the wake-up, not the receive time-out, ended the wait";

    ASSERT_EQ(provider.StartReception(), KEL_STATUS_SUCCESS);
    EXPECT_EQ(provider.StartReception(), KEL_STATUS_SUCCESS) << "already running";
    ASSERT_TRUE(module.SendTo(client, Bytes{2}));
    // The collector still holds the frame from before the stop, so the restarted thread adds the
    // second one.
    EXPECT_EQ(collector.Wait(2).size(), 2u);
}

TEST_F(XPortProviderTest, CloseStopsReceptionAndDestructionEndsARunningOne)
{
    StartReceiving();
    // Called while the thread is running, without StopReception, so Close itself has to end the
    // thread that uses the receive buffer.
    provider.Close();
    EXPECT_EQ(provider.StartReception(), KEL_STATUS_FAILED) << "no receive buffer after Close";
    // Reopening needs no new set-up: connection, sizes and destination are not set again.
    ASSERT_EQ(provider.Open(), KEL_STATUS_SUCCESS);
    EXPECT_EQ(provider.StartReception(), KEL_STATUS_SUCCESS);
    // The fixture destroys the provider with its thread running.
}

}  // namespace
