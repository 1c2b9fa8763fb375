/*
 * Moves bytes over a non-blocking socket and turns "would block" into a bounded wait. Connecting,
 * sending and receiving first try the system call and go to WaitFor when it cannot proceed;
 * WaitFor polls the socket together with the cancel event and reports which of them ended the
 * wait. Deadlines are absolute monotonic times, so one value can span several calls and retries
 * without growing. A send or receive that fails may have moved part of its bytes, so it cannot
 * simply be repeated.
 */
#include "CKelTcpStream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "KelClock.h"

uint64_t KelDeadlineAfterMs(uint32_t ms)
{
    return KelMonotonicNs() + ms * kKelNsPerMs;
}

CKelTcpStream::~CKelTcpStream()
{
    Close();
}

void CKelTcpStream::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CKelTcpStream::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs,
                            CKelEvent& cancel)
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), service, &hints, &found) != 0 || found == nullptr)
        return false;
    // The addresses share this one deadline, so time spent on one that does not answer is lost to
    // the next.
    const uint64_t deadline = KelDeadlineAfterMs(timeoutMs);
    for (const addrinfo* a = found; a != nullptr && m_fd < 0; a = a->ai_next) {
        m_fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        a->ai_protocol);
        if (m_fd < 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        // A connect under way ends by making the socket writable, on failure too, so SO_ERROR
        // decides whether it succeeded.
        const bool connected =
            (::connect(m_fd, a->ai_addr, a->ai_addrlen) == 0 ||
             (errno == EINPROGRESS && WaitFor(POLLOUT, deadline, cancel) == EKelStream::Done &&
              ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0));
        if (!connected)
            Close();
    }
    ::freeaddrinfo(found);
    if (m_fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

EKelStream CKelTcpStream::WaitFor(short events, uint64_t deadlineNs, CKelEvent& cancel)
{
    for (;;) {
        int waitMs = -1;
        if (deadlineNs != KEL_NO_DEADLINE) {
            const uint64_t now = KelMonotonicNs();
            if (now >= deadlineNs)
                return EKelStream::Timeout;
            // Rounded up: with 1 ns left, rounding down would give a wait of 0 ms and the loop
            // would spin until the deadline.
            waitMs = static_cast<int>((deadlineNs - now + kKelNsPerMs - 1) / kKelNsPerMs);
        }
        pollfd fds[2] = {{m_fd, events, 0}, {cancel.NativeHandle(), POLLIN, 0}};
        // A poll that times out or is interrupted leaves both revents at 0, so the loop goes round
        // and tests the deadline again.
        const int ready = ::poll(fds, 2, waitMs);
        if (ready < 0 && errno != EINTR)
            return EKelStream::Failed;
        // The closing event is never reset, so it keeps every later wait from starting.
        if (fds[1].revents != 0)
            return EKelStream::Cancelled;
        if ((fds[0].revents & POLLNVAL) != 0)
            return EKelStream::Failed;
        // POLLERR and POLLHUP count as Done too: the caller's next system call on the socket tells
        // what happened.
        if (fds[0].revents != 0)
            return EKelStream::Done;
    }
}

EKelStream CKelTcpStream::WaitReadable(uint64_t deadlineNs, CKelEvent& cancel)
{
    return m_fd < 0 ? EKelStream::Failed : WaitFor(POLLIN, deadlineNs, cancel);
}

// Uses up the caller's array: its entries are moved forward as bytes go out and do not describe
// the data afterwards.
EKelStream CKelTcpStream::SendAll(iovec* pieces, int count, uint64_t deadlineNs,
                                  CKelEvent& cancel)
{
    if (m_fd < 0)
        return EKelStream::Failed;
    while (count > 0) {
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL turns a connection closed by the peer into an error here; otherwise SIGPIPE
        // could end the process.
        const ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return EKelStream::Failed;
            const EKelStream waited = WaitFor(POLLOUT, deadlineNs, cancel);
            if (waited != EKelStream::Done)
                return waited;
            continue;
        }
        // Skip what went out: whole pieces, then the front of a partly sent one.
        size_t left = static_cast<size_t>(sent);
        // With pieces of 48 and 100 bytes and 60 sent, the first is passed over and the second
        // starts 12 bytes in with 88 left. The >= passes over empty pieces as well, so one at the
        // end does not keep the outer loop going.
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return EKelStream::Done;
}

EKelStream CKelTcpStream::ReceiveExact(void* data, size_t length, uint64_t deadlineNs,
                                       CKelEvent& cancel)
{
    if (m_fd < 0)
        return EKelStream::Failed;
    auto* next = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t got = ::recv(m_fd, next, length, 0);
        // The peer's close is reported even if part of the data came before it. A length of 0
        // never reaches this point and is Done at once.
        if (got == 0)
            return EKelStream::Closed;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return EKelStream::Failed;
            const EKelStream waited = WaitFor(POLLIN, deadlineNs, cancel);
            if (waited != EKelStream::Done)
                return waited;
            continue;
        }
        next += got;
        length -= static_cast<size_t>(got);
    }
    return EKelStream::Done;
}
