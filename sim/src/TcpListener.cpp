/*
 * Opens a listening TCP socket and hands out its connections, whose descriptors the caller must
 * close. The bound port stays readable after Close.
 */
#include "TcpListener.h"

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "SocketAddress.h"

namespace ostrelsim {

namespace {

constexpr int kBacklog = 16;

} // namespace

TcpListener::~TcpListener() { Close(); }

void TcpListener::Open(const std::string& address, uint16_t port, bool allowNonLoopback)
{
    Close();
    socket_ = BoundSocket(SOCK_STREAM, address, port, allowNonLoopback, [](int fd) {
        // A restarted server gets its port back although connections of its last run linger.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    if (::listen(socket_, kBacklog) != 0) {
        // Close may change errno, so the reason of the failed listen is kept first.
        const int error = errno;
        Close();
        throw std::system_error(error, std::generic_category(), "listen " + address + ":" + std::to_string(port));
    }
    boundPort_ = BoundPortOf(socket_);
}

void TcpListener::Close()
{
    if (socket_ >= 0)
        ::close(socket_);
    // Makes a second Close, such as the destructor's, do nothing.
    socket_ = -1;
}

int TcpListener::Accept() const
{
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection >= 0) {
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return connection;
}

} // namespace ostrelsim
