/*
 * Drives request and reply loops over one connected UDP socket and reports their rate or resource
 * usage. Each loop sends a fixed 15-byte frame through Request and then takes one reply through
 * AwaitReply, which hides whether the calling thread reads the socket itself or a CBareReceiver
 * does. Only one request is under way at a time, and replies are not matched to sequence numbers.
 */
#include "CBareClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


#include "BenchClock.h"
#include "BenchLog.h"
#include "CBenchCycle.h"

namespace {

constexpr uint8_t kStaticChannel = 0x40;
constexpr int kReplyTimeoutMs = 75;
constexpr int kBlock = -1;

}  // namespace

CBareClient::CBareClient(uint16_t responderPort, EBareThreads threads)
{
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(responderPort);
    // Connecting a datagram socket fixes its peer, which lets send and recv work without an
    // address.
    connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (threads == EBareThreads::Two)
        m_receiver = std::make_unique<CBareReceiver>(m_socket);
}

CBareClient::~CBareClient()
{
    // The receive thread polls this socket, so it must be joined before the descriptor is closed.
    m_receiver.reset();
    close(m_socket);
}

template <typename Use>
void CBareClient::AwaitReply(int timeoutMs, Use use)
{
    if (m_receiver) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        if (m_receiver->Await(timeoutMs, data, length)) {
            use(data, length);
            // Until this call the receive thread drops new datagrams, so it has to follow `use`
            // and precede the next request.
            m_receiver->Release();
        }
        return;
    }
    pollfd wait = {m_socket, POLLIN, 0};
    if (timeoutMs != kBlock && poll(&wait, 1, timeoutMs) <= 0)
        return;
    const ssize_t n = recv(m_socket, m_reply.data(), m_reply.size(), 0);
    if (n > 0)
        use(m_reply.data(), static_cast<size_t>(n));
}

CThreadUsage CBareClient::Meter() const
{
    std::vector<pid_t> threads = {CThreadUsage::ThisThread()};
    if (m_receiver)
        threads.push_back(m_receiver->Thread());
    return CThreadUsage(threads);
}

void CBareClient::Request(uint8_t channel)
{
    ++m_sequence;
    // Numbers below 10 are skipped when the 16-bit counter wraps: 65535 is followed by 10.
    if (m_sequence < 10)
        m_sequence = 10;
    // One record in a frame of 15 bytes: its length 1 and offset 14 point at the final zero byte.
    // Numbers are big-endian.
    const uint8_t frame[15] = {0x5A, 1, 0, 15, 0, 0, static_cast<uint8_t>(m_sequence >> 8),
                               static_cast<uint8_t>(m_sequence), channel, 0, 0, 1, 0, 14, 0};
    send(m_socket, frame, sizeof frame, 0);
}

double CBareClient::RoundTrips(uint32_t count, SThreadUsage& usage)
{
    const CThreadUsage meter = Meter();
    const uint64_t start = BenchNowNs();
    for (uint32_t i = 0; i < count; ++i) {
        Request(kStaticChannel);
        AwaitReply(kBlock, [](const uint8_t*, size_t) {});
    }
    // Taken before the meter is read, whose file and counter reads would otherwise lower the rate.
    const uint64_t elapsed = BenchNowNs() - start;
    usage = meter.Take();
    return count * 1e9 / static_cast<double>(elapsed);
}

void CBareClient::Cycles(uint32_t count, SThreadUsage& usage)
{
    // Built before the meter, so its timer slack call is not counted.
    CBenchCycle cycle;
    const CThreadUsage meter = Meter();
    for (uint32_t i = 0; i < count; ++i) {
        cycle.Wait();
        Request(kStaticChannel);
        AwaitReply(kReplyTimeoutMs, [](const uint8_t*, size_t) {});
    }
    usage = meter.Take();
}

double CBareClient::Record(uint32_t probes, uint32_t values)
{
    const uint64_t wanted = uint64_t{values} * probes;
    uint64_t received = 0;
    const uint64_t start = BenchNowNs();
    while (received < wanted) {
        Request(kBenchRecordChannel);
        // Multiplies values per block by blocks, so 3 values in 64 blocks add 192. A shorter reply
        // adds nothing and the loop asks again.
        AwaitReply(kBlock, [&received](const uint8_t* reply, size_t length) {
            // Values per reply: the blocks of the one record.
            if (length >= 22)
                received += uint64_t{static_cast<uint32_t>(reply[18] << 8 | reply[19])} *
                            static_cast<uint32_t>(reply[20] << 8 | reply[21]);
        });
    }
    return static_cast<double>(wanted) * 1e9 / static_cast<double>(BenchNowNs() - start);
}
