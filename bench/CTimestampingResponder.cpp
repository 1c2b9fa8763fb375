/*
 * A background thread polls a loopback UDP socket, stamps each non-probe request and answers it
 * until the wanted number has come. m_done ends that loop from either side: the thread sets it at
 * the last wanted request, the destructor sets it to stop early.
 */
#include "CTimestampingResponder.h"

#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

uint64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The reply to a request: same header, each record answered with four bytes.
size_t BuildReply(const uint8_t* request, size_t length, uint8_t* reply)
{
    const size_t records = request[1];
    const size_t headers = 8 + 6 * records;
    if (length < headers)
        return 0;
    std::memcpy(reply, request, 8);
    reply[4] = 0;
    // Values follow the whole header table: two records give headers = 20, values at 20 and 24,
    // and a total of 28. The largest count, 255, needs 2558 bytes, which fits Serve's reply
    // buffer.
    size_t offset = headers;
    for (size_t i = 0; i < records; ++i) {
        uint8_t* h = reply + 8 + 6 * i;
        h[0] = request[8 + 6 * i];
        h[1] = 0;
        h[2] = 0;
        h[3] = 4;
        h[4] = static_cast<uint8_t>(offset >> 8);
        h[5] = static_cast<uint8_t>(offset);
        std::memset(reply + offset, 0, 4);
        offset += 4;
    }
    reply[2] = static_cast<uint8_t>(offset >> 8);
    reply[3] = static_cast<uint8_t>(offset);
    return offset;
}

}  // namespace

CTimestampingResponder::CTimestampingResponder(size_t requests) : m_wanted(requests)
{
    m_arrivals.reserve(requests);
    sockaddr_in address{};
    m_socket = OpenLoopbackSocket(SOCK_NONBLOCK, address);
    m_port = ntohs(address.sin_port);
    // Started last, because Serve uses the socket and the reserved vector at once.
    m_thread = std::thread(&CTimestampingResponder::Serve, this);
}

CTimestampingResponder::~CTimestampingResponder()
{
    m_done = true;
    // The join comes before close, so the thread never polls a closed descriptor.
    m_thread.join();
    close(m_socket);
}

const std::vector<uint64_t>& CTimestampingResponder::WaitForArrivals()
{
    while (!m_done.load())
        std::this_thread::yield();
    // Needs no lock: the thread sets m_done after its last push_back and then leaves its loop.
    return m_arrivals;
}

void CTimestampingResponder::Serve()
{
    uint8_t request[2048];
    uint8_t reply[4096];
    while (!m_done.load()) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(m_socket, request, sizeof request, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        // The socket does not block, so an empty poll gives n = -1 and lands here too, which keeps
        // the thread spinning.
        if (n < 8 || request[0] != 0x5A)
            continue;
        // Taken before the reply is built, so that work does not count into the arrival time.
        const uint64_t arrival = NowNs();
        const bool probe = request[6] == 0 && request[7] == 1;
        const size_t length = probe ? static_cast<size_t>(n)
                                    : BuildReply(request, static_cast<size_t>(n), reply);
        sendto(m_socket, probe ? request : reply, length, 0, reinterpret_cast<sockaddr*>(&from),
               fromLength);
        if (!probe) {
            m_arrivals.push_back(arrival);
            if (m_arrivals.size() == m_wanted)
                m_done = true;
        }
    }
}
