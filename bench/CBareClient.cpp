#include "CBareClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "BenchClock.h"
#include "BenchLog.h"
#include "CBenchCycle.h"

namespace {

constexpr uint8_t kStaticChannel = 0x40;
constexpr int kReplyTimeoutMs = 75;

}  // namespace

CBareClient::CBareClient(uint16_t responderPort)
{
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(responderPort);
    connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

CBareClient::~CBareClient()
{
    close(m_socket);
}

void CBareClient::Request(uint8_t channel)
{
    ++m_sequence;
    if (m_sequence < 10)
        m_sequence = 10;
    const uint8_t frame[15] = {0x5A, 1, 0, 15, 0, 0, static_cast<uint8_t>(m_sequence >> 8),
                               static_cast<uint8_t>(m_sequence), channel, 0, 0, 1, 0, 14, 0};
    send(m_socket, frame, sizeof frame, 0);
}

double CBareClient::RoundTrips(uint32_t count, SThreadUsage& usage)
{
    CThreadUsage meter({CThreadUsage::ThisThread()});
    uint8_t reply[2048];
    const uint64_t start = BenchNowNs();
    for (uint32_t i = 0; i < count; ++i) {
        Request(kStaticChannel);
        recv(m_socket, reply, sizeof reply, 0);
    }
    const uint64_t elapsed = BenchNowNs() - start;
    usage = meter.Take();
    return count * 1e9 / static_cast<double>(elapsed);
}

void CBareClient::Cycles(uint32_t count, SThreadUsage& usage)
{
    CBenchCycle cycle;
    CThreadUsage meter({CThreadUsage::ThisThread()});
    uint8_t reply[2048];
    for (uint32_t i = 0; i < count; ++i) {
        cycle.Wait();
        Request(kStaticChannel);
        pollfd wait = {m_socket, POLLIN, 0};
        if (poll(&wait, 1, kReplyTimeoutMs) > 0)
            recv(m_socket, reply, sizeof reply, 0);
    }
    usage = meter.Take();
}

double CBareClient::Record(uint32_t probes, uint32_t values, uint32_t frameSize)
{
    std::vector<uint8_t> reply(frameSize);
    const uint64_t wanted = uint64_t{values} * probes;
    uint64_t received = 0;
    const uint64_t start = BenchNowNs();
    while (received < wanted) {
        Request(kBenchRecordChannel);
        const ssize_t n = recv(m_socket, reply.data(), reply.size(), 0);
        // Values per reply: the blocks of the one record.
        if (n >= 22)
            received += uint64_t{static_cast<uint32_t>(reply[18] << 8 | reply[19])} *
                        static_cast<uint32_t>(reply[20] << 8 | reply[21]);
    }
    return static_cast<double>(wanted) * 1e9 / static_cast<double>(BenchNowNs() - start);
}
