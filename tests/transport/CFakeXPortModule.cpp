/*
 * Plays XPort modules over UDP on loopback, so that discovery can be tested without hardware. The
 * constructor starts one thread that sleeps in poll on the module's socket and on an eventfd. For
 * each probe it notes the sender, records the probe number, answers as the current mode says and
 * wakes the waiting tests. One mutex guards the mode, the probe list and the client address, which
 * the test's thread uses as well. The destructor signals the eventfd and joins the thread before
 * any descriptor is closed.
 */
#include "CFakeXPortModule.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

sockaddr_in Loopback(uint8_t octet, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000000u | octet);
    return address;
}

// The size is tested first, so the indexed bytes exist. Byte 3 must repeat the datagram's length
// of 14.
bool IsProbe(const Bytes& data)
{
    return data.size() == 14 && data[0] == 0x5A && data[3] == 14 && data[7] == 1;
}

}  // namespace

// A failed socket or bind leaves m_bound false and the port 0; callers have to check IsBound(), as
// nothing is thrown.
CModuleSocket::CModuleSocket(uint8_t octet, uint16_t port)
{
    m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback(octet, port);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    socklen_t length = sizeof address;
    // With port 0 the number is known only after bind, so it is read back from the socket.
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_bound = true;
}

CModuleSocket::~CModuleSocket()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CModuleSocket::Receive(Bytes& data, sockaddr_in& from, int timeoutMs) const
{
    pollfd wait{m_fd, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) != 1)
        return false;
    // Larger than any UDP datagram over IPv4, so nothing is cut off; the buffer then shrinks to
    // the bytes received. An empty datagram counts as received and gives empty data.
    data.resize(65536);
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(m_fd, data.data(), data.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0)
        return false;
    data.resize(static_cast<size_t>(got));
    return true;
}

bool CModuleSocket::SendTo(const sockaddr_in& to, const Bytes& data) const
{
    return sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(data.size());
}

Bytes ProbeReply(uint8_t probeNumber)
{
    return {0x5A, 0x01, 0x00, 0x10, 0x00, probeNumber, 0x00, 0x01,
            0x01, 0x00, 0x02, 0x00, 0x0E, 0x00, 0x12, 0x34};
}

// m_other binds port 0 on the same address, which gives it a port of its own. The thread starts
// last, when both sockets and the eventfd are ready; if one is missing, no thread runs and no
// probe is answered.
CFakeXPortModule::CFakeXPortModule(uint8_t octet, uint16_t port, EAnswer answer,
                                   uint8_t lastPass)
    : m_socket(octet, port), m_other(octet, 0), m_answer(answer), m_lastPass(lastPass)
{
    m_stop = eventfd(0, EFD_NONBLOCK);
    if (IsBound() && m_stop >= 0)
        m_thread = std::thread([this] { Serve(); });
}

CFakeXPortModule::~CFakeXPortModule()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
        // The thread polls m_stop and both sockets belong to this object, so it must have ended
        // before they are closed.
        m_thread.join();
    }
    if (m_stop >= 0)
        close(m_stop);
}

std::vector<uint8_t> CFakeXPortModule::Probes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_probes;
}

// A timeout is not reported: the caller gets the shorter list and has to check its size.
std::vector<uint8_t> CFakeXPortModule::WaitProbes(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_probes.size() >= count; });
    return m_probes;
}

void CFakeXPortModule::SetAnswer(EAnswer answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answer = answer;
}

// The client address is all zero until a probe has arrived, so wait for one with WaitProbes first.
bool CFakeXPortModule::SendToClient(const Bytes& data) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_socket.SendTo(m_client, data);
}

bool CFakeXPortModule::SendToClientFromOtherPort(const Bytes& data) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_other.SendTo(m_client, data);
}

bool CFakeXPortModule::SendToLoopbackPort(uint16_t port, const Bytes& data) const
{
    return m_socket.SendTo(Loopback(1, port), data);
}

void CFakeXPortModule::Serve()
{
    pollfd waits[2] = {{m_socket.Fd(), POLLIN, 0}, {m_stop, POLLIN, 0}};
    // The stop signal is checked before the socket is read, so datagrams still queued do not delay
    // the end.
    while (poll(waits, 2, -1) > 0 && (waits[1].revents & POLLIN) == 0) {
        Bytes data;
        sockaddr_in from{};
        if (!m_socket.Receive(data, from, 0) || !IsProbe(data))
            continue;
        // Held until the answer is sent, so a test woken by WaitProbes finds the client address
        // set and the reply already out.
        std::lock_guard<std::mutex> guard(m_lock);
        m_client = from;
        m_probes.push_back(data[5]);
        Answer(data[5], from);
        m_changed.notify_all();
    }
}

// Runs with m_lock held by Serve, which keeps SetAnswer from changing the mode halfway.
void CFakeXPortModule::Answer(uint8_t probeNumber, const sockaddr_in& client)
{
    Bytes reply = ProbeReply(probeNumber);
    switch (m_answer) {
    case EAnswer::Valid:
        m_socket.SendTo(client, reply);
        break;
    case EAnswer::LengthPlusOne:
        // Byte 3 goes from 16 to 17 while the datagram stays 16 bytes long.
        ++reply[3];
        m_socket.SendTo(client, reply);
        break;
    case EAnswer::FromOtherPort:
        m_other.SendTo(client, reply);
        break;
    case EAnswer::LastPassOnly:
        if (probeNumber == m_lastPass)
            m_socket.SendTo(client, reply);
        break;
    case EAnswer::Silent:
        break;
    }
}
