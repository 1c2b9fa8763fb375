/*
 * Waits on a UDP socket and a wake event together, so that another thread can end the wait through
 * Wake. Open sets up both or, when one fails, leaves neither open.
 */
#include "UdpEndpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "SocketAddress.h"

namespace ostrelsim {

UdpEndpoint::~UdpEndpoint() { Close(); }

void UdpEndpoint::Open(const std::string& address, uint16_t port, bool allowNonLoopback)
{
    Close();
    socket_ = BoundSocket(SOCK_DGRAM, address, port, allowNonLoopback, [](int fd) {
        // Room for bursts from fast hosts; the kernel may grant less, which only costs drops.
        const int bufferSize = 1 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    });
    boundPort_ = BoundPortOf(socket_);
    try {
        wake_.Open();
    } catch (...) {
        Close();
        throw;
    }
}

void UdpEndpoint::Close()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    wake_.Close();
}

UdpEndpoint::Ready UdpEndpoint::Wait(int timeoutMs) const
{
    pollfd fds[2] = {{wake_.Fd(), POLLIN, 0}, {socket_, POLLIN, 0}};
    // A timeout, a signal and a poll error all come back as kNone, so the caller simply loops.
    if (::poll(fds, 2, timeoutMs) <= 0)
        return Ready::kNone;
    if (fds[0].revents != 0) {
        // Consumed here, or the next poll would return at once. A datagram that arrived too stays
        // in the socket for the next Wait.
        wake_.Consume();
        return Ready::kWake;
    }
    return fds[1].revents != 0 ? Ready::kSocket : Ready::kNone;
}

void UdpEndpoint::Wake() const { wake_.Signal(); }

long UdpEndpoint::Receive(uint8_t* buffer, std::size_t size, sockaddr_in& from) const
{
    socklen_t length = sizeof from;
    // A datagram longer than size is cut to size, and the rest is lost.
    return ::recvfrom(socket_, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
}

bool UdpEndpoint::Send(const uint8_t* data, std::size_t length, const sockaddr_in& to) const
{
    const ssize_t sent = ::sendto(socket_, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A full send buffer counts as a failure; nothing is retried here.
    return sent == static_cast<ssize_t>(length);
}

} // namespace ostrelsim
