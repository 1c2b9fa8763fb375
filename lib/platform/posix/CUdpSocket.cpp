/*
 * Sends and receives IPv4 datagrams on a non-blocking socket, and turns its "no data yet" answers
 * into waits with a deadline. Open must succeed before the socket can move data; until then sends,
 * receives and buffer-size calls return EBADF. Both receive paths share one poll wait over the
 * socket and an event, so Wake can end a wait that no datagram would end. Results are 0 for
 * success, KEL_SOCKET_TIMEOUT for an ended wait, or an errno value. The remote address kept here
 * is only the default target of a send that names none.
 */
#include "CUdpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KelClock.h"

namespace {


// The four address bytes are already in network order and are copied as they stand; only the port
// is kept in host order and needs converting.
sockaddr_in ToSockaddr(const SKelSockAddr& address)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(address.port);
    std::memcpy(&out.sin_addr.s_addr, address.addr, 4);
    return out;
}

SKelSockAddr FromSockaddr(const sockaddr_in& in)
{
    SKelSockAddr out;
    std::memcpy(out.addr, &in.sin_addr.s_addr, 4);
    out.port = ntohs(in.sin_port);
    return out;
}

// Zero means success to the callers, so a failure that left errno at 0 is turned into EIO.
int LastError()
{
    return errno != 0 ? errno : EIO;
}

}  // namespace

CUdpSocket::~CUdpSocket()
{
    Close();
}

// Opening again closes the old socket first. With localPort 0 the kernel picks a port, and
// getsockname reads the real one back into m_local.
int CUdpSocket::Open(uint32_t localAddress, uint16_t localPort)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return LastError();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(localAddress);
    local.sin_port = htons(localPort);
    socklen_t length = sizeof local;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        !m_wake.Create()) {
        // The code is taken before Close, whose own system calls may overwrite errno.
        const int error = LastError();
        Close();
        return error;
    }
    m_local = FromSockaddr(local);
    return 0;
}

void CUdpSocket::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_wake.Close();
    // The sizes asked for belonged to the closed descriptor; a new socket starts with the kernel's
    // defaults.
    m_askedSend = m_askedReceive = 0;
}

void CUdpSocket::SetRemoteAddress(const char* dotted)
{
    in_addr address{};
    if (dotted == nullptr || ::inet_pton(AF_INET, dotted, &address) != 1)
        return;
    if (address.s_addr == htonl(INADDR_ANY) || address.s_addr == htonl(INADDR_BROADCAST))
        return;
    std::memcpy(m_remote.addr, &address.s_addr, 4);
    m_remote.port = 0;
}

void CUdpSocket::SetRemotePort(uint16_t port)
{
    m_remote.port = port;
}

int CUdpSocket::SendTo(const void* data, uint32_t length, const SKelSockAddr* to)
{
    if (m_fd < 0)
        return EBADF;
    const sockaddr_in target = ToSockaddr(to != nullptr ? *to : m_remote);
    // A full send buffer gets one short wait for room; after that the send has failed, as a
    // non-blocking send would, and the exchange goes on.
    constexpr int kFullBufferWaits = 1;
    constexpr int kFullBufferWaitMs = 1;
    for (int waits = 0;; ++waits) {
        const ssize_t sent = ::sendto(m_fd, data, length, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&target), sizeof target);
        // A datagram is sent as one unit, so a count other than the full length is reported as an
        // error and the rest is not sent on.
        if (sent == static_cast<ssize_t>(length))
            return 0;
        if (sent >= 0)
            return EMSGSIZE;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || waits == kFullBufferWaits)
            return LastError();
        pollfd out = {m_fd, POLLOUT, 0};
        ::poll(&out, 1, kFullBufferWaitMs);
    }
}

// Returns 0 when the socket has something to read, and KEL_SOCKET_TIMEOUT both when the deadline
// passes and when Wake ends the wait. The deadline is an absolute monotonic time, so a wait
// resumed after a signal does not start over; 0 means no limit.
int CUdpSocket::WaitReadable(uint64_t deadlineNs)
{
    for (;;) {
        int waitMs = -1;
        if (deadlineNs != 0) {
            const uint64_t now = KelMonotonicNs();
            if (now >= deadlineNs)
                return KEL_SOCKET_TIMEOUT;
            // Rounded up to whole milliseconds: 1,500,000 ns left gives 2. Rounding down would
            // turn the last part of a millisecond into a wait of 0 and make the loop spin until
            // the deadline.
            waitMs = static_cast<int>((deadlineNs - now + kKelNsPerMs - 1) / kKelNsPerMs);
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake.NativeHandle(), POLLIN, 0}};
        if (::poll(fds, 2, waitMs) < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        // Poll reports a descriptor that is not open at once, every time, so looping on it would
        // never block.
        if ((fds[0].revents | fds[1].revents) & POLLNVAL)
            return EBADF;
        // Data waiting is read first (an error on the socket is read out too); a wake-up
        // without it ends the wait.
        if ((fds[0].revents & (POLLIN | POLLERR)) != 0)
            return 0;
        // The wake-up is used up here, and only when no data was found. One that arrives together
        // with data stays set and ends a later wait. If TryReset returns false, the wait goes on.
        if ((fds[1].revents & POLLIN) != 0 && m_wake.TryReset())
            return KEL_SOCKET_TIMEOUT;
    }
}

// `size` is the buffer's capacity going in and the datagram's length coming out, changed only on
// success. A timeout of 0 waits without limit.
int CUdpSocket::ReceiveFrom(void* buffer, uint32_t& size, uint32_t timeoutMs, SKelSockAddr* from)
{
    if (m_fd < 0)
        return EBADF;
    // Fixed once before the loop, so repeated reads and waits share one time limit.
    const uint64_t deadline = timeoutMs == 0 ? 0 : KelMonotonicNs() + timeoutMs * kKelNsPerMs;
    for (;;) {
        sockaddr_in source{};
        socklen_t length = sizeof source;
        // MSG_TRUNC reports the datagram's real length, so one longer than the buffer is seen.
        const ssize_t got = ::recvfrom(m_fd, buffer, size, MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&source), &length);
        // An empty datagram is a valid one: it returns 0 with size 0.
        if (got >= 0) {
            // The oversized datagram has left the queue by now and the buffer holds only its
            // start; the next call reads the next datagram.
            if (static_cast<size_t>(got) > size)
                return EMSGSIZE;
            size = static_cast<uint32_t>(got);
            if (from != nullptr)
                *from = FromSockaddr(source);
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return LastError();
        // Readable is only a hint, as another reader may take the datagram first, so the loop goes
        // back to the read instead of assuming it will succeed.
        const int waited = WaitReadable(deadline);
        if (waited != 0)
            return waited;
    }
}

// Waits for the first datagram, then takes what is already queued, up to `count`, without waiting
// for the batch to fill.
int CUdpSocket::ReceiveBatch(SKelDatagram* slots, uint32_t count, uint32_t& received,
                             uint32_t timeoutMs)
{
    received = 0;
    if (m_fd < 0)
        return EBADF;
    // The arrays below have kMaxBatch entries, so a larger request is cut to that size.
    count = count < kMaxBatch ? count : kMaxBatch;
    if (slots == nullptr || count == 0)
        return EINVAL;
    // Waiting first: a read that fails before every wait would cost a system call per datagram.
    const int waited =
        WaitReadable(timeoutMs == 0 ? 0 : KelMonotonicNs() + timeoutMs * kKelNsPerMs);
    if (waited != 0)
        return waited;
    mmsghdr messages[kMaxBatch] = {};
    iovec vectors[kMaxBatch] = {};
    sockaddr_in sources[kMaxBatch] = {};
    // Each message gets one buffer and one source address of its own, so index i means the same
    // datagram in all the arrays and in `slots`.
    for (uint32_t i = 0; i < count; ++i) {
        vectors[i] = {slots[i].data, slots[i].capacity};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &sources[i];
        messages[i].msg_hdr.msg_namelen = sizeof sources[i];
    }
    int got = 0;
    do {
        // MSG_TRUNC reports each datagram's real length, so one longer than its slot is seen.
        got = ::recvmmsg(m_fd, messages, count, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    } while (got < 0 && errno == EINTR);
    // Nothing left to read after the wait counts as success with `received` at 0, so a caller must
    // not take 0 to mean that a datagram arrived.
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : LastError();
    for (int i = 0; i < got; ++i) {
        // This may be larger than the slot's capacity, in which case only the first `capacity`
        // bytes were stored. The caller has to compare the two before using the data.
        slots[i].length = messages[i].msg_len;
        slots[i].from = FromSockaddr(sources[i]);
    }
    received = static_cast<uint32_t>(got);
    return 0;
}

// Meant for a thread other than the waiting one. A wake-up set while nobody waits is kept for the
// next wait that finds no data.
void CUdpSocket::Wake()
{
    m_wake.Set();
}

namespace {

int SetSize(int fd, int option, uint32_t size, uint32_t& asked)
{
    if (fd < 0)
        return EBADF;
    // Linux doubles the value it is given. Twice 0x3FFFFFFF is 0x7FFFFFFE, which still fits a
    // signed int.
    const int value = size > 0x3FFFFFFFu ? 0x3FFFFFFF : static_cast<int>(size);
    if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0)
        return LastError();
    // Recorded only once the kernel has accepted the call, and before the cut above, so GetSize
    // compares against what the caller really asked for.
    asked = size;
    return 0;
}

// The kernel reports twice what it keeps for the payload; the size asked for stands whenever
// the kernel granted at least that much.
int GetSize(int fd, int option, uint32_t asked, uint32_t& size)
{
    if (fd < 0)
        return EBADF;
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0)
        return LastError();
    const uint32_t granted = static_cast<uint32_t>(value) / 2;
    // Asked for 1000 with 4608 reported, 2304 is granted and 1000 is returned. Asked for 500000
    // with 400000 reported, the answer is the 200000 granted. With nothing asked for, the granted
    // size is returned.
    size = asked != 0 && granted >= asked ? asked : granted;
    return 0;
}

}  // namespace

int CUdpSocket::SetSendBufferSize(uint32_t size)
{
    return SetSize(m_fd, SO_SNDBUF, size, m_askedSend);
}

int CUdpSocket::GetSendBufferSize(uint32_t& size) const
{
    return GetSize(m_fd, SO_SNDBUF, m_askedSend, size);
}

int CUdpSocket::SetReceiveBufferSize(uint32_t size)
{
    return SetSize(m_fd, SO_RCVBUF, size, m_askedReceive);
}

int CUdpSocket::GetReceiveBufferSize(uint32_t& size) const
{
    return GetSize(m_fd, SO_RCVBUF, m_askedReceive, size);
}
