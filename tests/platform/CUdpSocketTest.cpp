#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "CUdpSocket.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct Pair : ::testing::Test {
    CUdpSocket a;
    CUdpSocket b;
    void SetUp() override
    {
        ASSERT_EQ(a.Open(kLoopback, 0), 0);
        ASSERT_EQ(b.Open(kLoopback, 0), 0);
        a.SetRemoteAddress("127.0.0.1");
        a.SetRemotePort(b.LocalAddress().port);
    }
};

}  // namespace

using UdpSocket = Pair;

TEST_F(UdpSocket, DatagramsArriveWithTheirSource)
{
    const uint8_t frame[14] = {0x5A, 1, 0, 14};
    ASSERT_EQ(a.SendTo(frame, sizeof frame), 0);
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    SKelSockAddr from;
    ASSERT_EQ(b.ReceiveFrom(buffer, size, 5000, &from), 0);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(from, a.LocalAddress());
    EXPECT_EQ(from.addr[0], 127);
}

TEST_F(UdpSocket, ReceiveTimesOut)
{
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(b.ReceiveFrom(buffer, size, 20), KEL_SOCKET_TIMEOUT);
}

TEST_F(UdpSocket, WakeEndsAWaitWithoutLimitAtOnce)
{
    int result = 0;
    std::thread receiver([&] {
        uint8_t buffer[64];
        uint32_t size = sizeof buffer;
        result = b.ReceiveFrom(buffer, size, 0);
    });
    b.Wake();  // a wake before the wait starts still ends it
    receiver.join();
    EXPECT_EQ(result, KEL_SOCKET_TIMEOUT);
}

TEST_F(UdpSocket, ADatagramLongerThanTheBufferIsAnErrorAndLost)
{
    std::vector<uint8_t> big(100, 0x11);
    ASSERT_EQ(a.SendTo(big.data(), 100), 0);
    ASSERT_EQ(a.SendTo(big.data(), 10), 0);
    uint8_t buffer[50];
    uint32_t size = sizeof buffer;
    EXPECT_NE(b.ReceiveFrom(buffer, size, 5000), 0);
    size = sizeof buffer;
    ASSERT_EQ(b.ReceiveFrom(buffer, size, 5000), 0);
    EXPECT_EQ(size, 10u);
}

TEST_F(UdpSocket, InvalidRemoteAddressesAreIgnored)
{
    const SKelSockAddr before = a.RemoteAddress();
    for (const char* text : {"0.0.0.0", "255.255.255.255", "not an address", "1.2.3"})
        a.SetRemoteAddress(text);
    EXPECT_EQ(a.RemoteAddress(), before);
}

TEST_F(UdpSocket, BufferSizesReadBackAsAsked)
{
    for (uint32_t asked : {800u, 8000u, 65536u}) {
        ASSERT_EQ(a.SetSendBufferSize(asked), 0);
        ASSERT_EQ(a.SetReceiveBufferSize(asked), 0);
        uint32_t send = 0;
        uint32_t receive = 0;
        ASSERT_EQ(a.GetSendBufferSize(send), 0);
        ASSERT_EQ(a.GetReceiveBufferSize(receive), 0);
        EXPECT_EQ(send, asked);
        EXPECT_EQ(receive, asked);
    }
}
