/*
 * Sends real datagrams between two sockets on the loopback interface and checks delivery, time
 * limits, wake-ups, buffer sizes and batch reads. The fixture opens both sockets on ports the
 * system picks and aims a at b, so a sends without naming an address, while b answers to the
 * source its receive reported. A call returns 0 on success. A wake-up and an expired time limit
 * both come back as KEL_SOCKET_TIMEOUT, so a caller can't tell them apart by the result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CUdpSocket.h"
#include "KelBlockedThread.h"
#include "KelClock.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct CUdpSocketTest : ::testing::Test {
    CUdpSocket a;
    CUdpSocket b;
    uint8_t buffer[64] = {};
    uint32_t size = sizeof buffer;

    void SetUp() override
    {
        ASSERT_EQ(a.Open(kLoopback, 0), 0);
        ASSERT_EQ(b.Open(kLoopback, 0), 0);
        // The address goes first, because taking a new one sets the port back to 0. The port of b
        // is known only once b is open.
        a.SetRemoteAddress("127.0.0.1");
        a.SetRemotePort(b.LocalAddress().port);
    }
    int Receive(CUdpSocket& socket, uint32_t timeoutMs, SKelSockAddr* from = nullptr)
    {
        // The size is the capacity on the way in and the datagram's length on the way out. Without
        // this reset, a receive after a one-byte datagram would offer room for one byte only.
        size = sizeof buffer;
        return socket.ReceiveFrom(buffer, size, timeoutMs, from);
    }
};

}  // namespace

TEST_F(CUdpSocketTest, DatagramsArriveWholeWithTheirSource)
{
    EXPECT_EQ(a.LocalAddress().addr[0], 127);
    EXPECT_NE(a.LocalAddress().port, 0);
    const uint8_t frame[14] = {0x5A, 1, 0, 14, 0, 7};
    ASSERT_EQ(a.SendTo(frame, sizeof frame), 0);
    SKelSockAddr from;
    ASSERT_EQ(Receive(b, 5000, &from), 0);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + size), std::vector<uint8_t>(frame, frame + 14));
    EXPECT_EQ(from, a.LocalAddress());
    // A reply to the address reported, and an empty datagram.
    ASSERT_EQ(b.SendTo(frame, 0, &from), 0);
    ASSERT_EQ(Receive(a, 5000, &from), 0);
    // An empty datagram is a success of length 0, not a time-out.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(from, b.LocalAddress());
}

TEST_F(CUdpSocketTest, ReceiveTimesOut)
{
    const uint64_t start = KelMonotonicNs();
    EXPECT_EQ(Receive(b, 20), KEL_SOCKET_TIMEOUT);
    EXPECT_GE(KelMonotonicNs() - start, 20'000'000u);
}

TEST_F(CUdpSocketTest, WakeEndsAWaitInProgressAtOnce)
{
    // Here 0 means to wait without limit, unlike the zero-length wait of an event: the thread has
    // to be found blocked in both rounds.
    for (const uint32_t timeoutMs : {0u, 600'000u}) {
        std::atomic<pid_t> receiver{0};
        // Starts as the result of a successful receive, so the check fails unless the thread
        // stores a time-out.
        int result = 0;
        std::thread thread([&] {
            PublishThreadId(receiver);
            result = Receive(b, timeoutMs);
        });
        EXPECT_TRUE(WaitUntilBlocked(receiver));
        b.Wake();
        thread.join();
        EXPECT_EQ(result, KEL_SOCKET_TIMEOUT) << timeoutMs;
    }
}

TEST_F(CUdpSocketTest, AWakeBeforeTheWaitStillEndsIt)
{
    // The wake-up is remembered until a wait takes it; if it were lost, the unlimited receive
    // below would hang. It ends one wait only, so the receive after that gets its datagram.
    b.Wake();
    EXPECT_EQ(Receive(b, 0), KEL_SOCKET_TIMEOUT);
    const uint8_t byte = 1;
    ASSERT_EQ(a.SendTo(&byte, 1), 0);
    EXPECT_EQ(Receive(b, 5000), 0);
    EXPECT_EQ(size, 1u);
}

TEST_F(CUdpSocketTest, ADatagramLongerThanTheBufferIsAnErrorAndLost)
{
    // One datagram of 65 bytes for the buffer of 64, then one of exactly 64. The first is reported
    // as an error and is gone, so the second receive does not meet its remainder.
    const std::vector<uint8_t> big(sizeof buffer + 1, 0x11);
    ASSERT_EQ(a.SendTo(big.data(), sizeof buffer + 1), 0);
    ASSERT_EQ(a.SendTo(big.data(), sizeof buffer), 0);
    const int error = Receive(b, 5000);
    EXPECT_NE(error, 0);
    EXPECT_NE(error, KEL_SOCKET_TIMEOUT);
    ASSERT_EQ(Receive(b, 5000), 0);
    EXPECT_EQ(size, sizeof buffer);  // the next one, which fits exactly
}

TEST_F(CUdpSocketTest, OnlyUsableRemoteAddressesAreTaken)
{
    struct Case {
        const char* text;
        SKelSockAddr expected;
    };
    const SKelSockAddr before = a.RemoteAddress();
    // The order matters: each refused text must leave the address and port from SetUp in place,
    // and the first one accepted replaces them. Ending in 255 is no ground for refusal; only the
    // full broadcast address is.
    const Case cases[] = {
        {"0.0.0.0", before},
        {"255.255.255.255", before},
        {"not an address", before},
        {"1.2.3", before},
        {"1.2.3.256", before},
        {"", before},
        {nullptr, before},
        {"192.168.0.10", {{192, 168, 0, 10}, 0}},  // the port is set apart
        {"10.0.0.255", {{10, 0, 0, 255}, 0}},
    };
    for (const Case& c : cases) {
        a.SetRemoteAddress(c.text);
        EXPECT_EQ(a.RemoteAddress(), c.expected) << (c.text ? c.text : "null");
    }
    a.SetRemotePort(10001);
    EXPECT_EQ(a.RemoteAddress(), (SKelSockAddr{{10, 0, 0, 255}, 10001}));
}

TEST_F(CUdpSocketTest, BufferSizesReadBackAsAskedWhenGranted)
{
    for (const uint32_t asked : {800u, 8000u, 65536u}) {
        ASSERT_EQ(a.SetSendBufferSize(asked), 0);
        ASSERT_EQ(a.SetReceiveBufferSize(asked), 0);
        uint32_t send = 0;
        uint32_t receive = 0;
        ASSERT_EQ(a.GetSendBufferSize(send), 0);
        ASSERT_EQ(a.GetReceiveBufferSize(receive), 0);
        // Linux doubles a size set on a socket and keeps to a minimum, so the raw figure from the
        // system would not equal a request such as 800.
        EXPECT_EQ(send, asked);
        EXPECT_EQ(receive, asked);
    }
    // More than the system allows: what it grants.
    constexpr uint32_t kHuge = 0x40000000;
    // Asking for 1 GiB still succeeds; the caller learns of the smaller grant only by reading the
    // size back.
    ASSERT_EQ(a.SetReceiveBufferSize(kHuge), 0);
    uint32_t receive = 0;
    ASSERT_EQ(a.GetReceiveBufferSize(receive), 0);
    EXPECT_LT(receive, kHuge);
    EXPECT_GE(receive, 65536u / 2);
}

TEST_F(CUdpSocketTest, FailuresAreReportedAndLeaveTheSocketClosed)
{
    CUdpSocket c;
    EXPECT_NE(c.Open(kLoopback, b.LocalAddress().port), 0);  // the port is taken
    EXPECT_FALSE(c.IsOpen());
    const uint8_t byte = 1;
    uint32_t value = 0;
    EXPECT_NE(c.SendTo(&byte, 1), 0);
    EXPECT_NE(c.ReceiveFrom(buffer, size, 10), 0);
    // A closed socket must not look like a time-out, or a loop that simply retries after one would
    // spin for ever.
    EXPECT_NE(c.ReceiveFrom(buffer, size, 10), KEL_SOCKET_TIMEOUT);
    EXPECT_NE(c.SetSendBufferSize(800), 0);
    EXPECT_NE(c.GetReceiveBufferSize(value), 0);
    b.Close();
    // Closing twice is allowed and changes nothing.
    b.Close();
    EXPECT_FALSE(b.IsOpen());
}

TEST_F(CUdpSocketTest, ABatchReadTakesEveryWaitingDatagramUpToItsSlots)
{
    // Three datagrams wait, the middle one longer than its slot; a batch of two slots takes the
    // first two, the next batch the third.
    const uint8_t lengths[] = {3, 20, 5};
    for (const uint8_t length : lengths) {
        // Each datagram is filled with its own length, three bytes of 3 for example, so the
        // content shows which one arrived.
        const std::vector<uint8_t> datagram(length, length);
        ASSERT_EQ(a.SendTo(datagram.data(), length), 0);
    }
    uint8_t storage[2][8] = {};
    SKelDatagram slots[2];
    for (int i = 0; i < 2; ++i) {
        slots[i].data = storage[i];
        slots[i].capacity = sizeof storage[i];
    }
    uint32_t received = 0;
    // The 20-byte datagram does not fit its 8-byte slot, yet the batch succeeds, unlike a single
    // receive. A length above the capacity is the only sign, so it has to be checked for each slot
    // before the data is used.
    ASSERT_EQ(b.ReceiveBatch(slots, 2, received, 5000), 0);
    ASSERT_EQ(received, 2u);
    EXPECT_EQ(slots[0].length, 3u);
    EXPECT_EQ(std::vector<uint8_t>(storage[0], storage[0] + 3), std::vector<uint8_t>(3, 3));
    EXPECT_EQ(slots[0].from, a.LocalAddress());
    EXPECT_GT(slots[1].length, slots[1].capacity);  // cut: the caller drops it
    // The slots go in again as they are: the call writes lengths and sources, and the capacities
    // set above still hold.
    ASSERT_EQ(b.ReceiveBatch(slots, 2, received, 5000), 0);
    ASSERT_EQ(received, 1u);
    EXPECT_EQ(slots[0].length, 5u);
    // Nothing waits: the time-out, then a wake-up, end the wait without a datagram.
    EXPECT_EQ(b.ReceiveBatch(slots, 2, received, 20), KEL_SOCKET_TIMEOUT);
    b.Wake();
    EXPECT_EQ(b.ReceiveBatch(slots, 2, received, 0), KEL_SOCKET_TIMEOUT);
    // The count was 1 after the last successful batch, so a wait that ends without a datagram has
    // to clear it.
    EXPECT_EQ(received, 0u);
}
