#include "UdpEndpoint.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ostrelsim {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

UdpEndpoint::~UdpEndpoint() { Close(); }

void UdpEndpoint::Open(const std::string& address, uint16_t port, bool allowNonLoopback)
{
    Close();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    if (!allowNonLoopback && (ntohl(local.sin_addr.s_addr) >> 24) != 127)
        throw std::invalid_argument("not a loopback address: " + address);
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        ThrowErrno("socket");
    // Room for bursts from fast hosts; the kernel may grant less, which only costs drops.
    const int bufferSize = 1 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = errno;
        Close();
        throw std::system_error(error, std::generic_category(), "bind " + address + ":" + std::to_string(port));
    }
    socklen_t length = sizeof local;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    boundPort_ = ntohs(local.sin_port);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        const int error = errno;
        Close();
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
}

void UdpEndpoint::Close()
{
    if (socket_ >= 0)
        ::close(socket_);
    if (wake_ >= 0)
        ::close(wake_);
    socket_ = -1;
    wake_ = -1;
}

UdpEndpoint::Ready UdpEndpoint::Wait(int timeoutMs) const
{
    pollfd fds[2] = {{wake_, POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return Ready::kNone;
    if (fds[0].revents != 0) {
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &value, sizeof value);
        return Ready::kWake;
    }
    return fds[1].revents != 0 ? Ready::kSocket : Ready::kNone;
}

void UdpEndpoint::Wake() const
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

long UdpEndpoint::Receive(uint8_t* buffer, std::size_t size, sockaddr_in& from) const
{
    socklen_t length = sizeof from;
    return ::recvfrom(socket_, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
}

bool UdpEndpoint::Send(const uint8_t* data, std::size_t length, const sockaddr_in& to) const
{
    const ssize_t sent = ::sendto(socket_, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(length);
}

} // namespace ostrelsim
