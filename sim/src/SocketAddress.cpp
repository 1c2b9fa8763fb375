/*
 * Turns address text and a port into a bound socket that the caller then owns. The address is
 * checked before a socket exists, so a refused one leaves nothing to close, and failed system
 * calls become exceptions carrying errno.
 */
#include "SocketAddress.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ostrelsim {

sockaddr_in ListenAddress(const std::string& address, uint16_t port, bool allowNonLoopback)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    if (!allowNonLoopback && (ntohl(local.sin_addr.s_addr) >> 24) != 127)
        throw std::invalid_argument("not a loopback address: " + address);
    return local;
}

int BoundSocket(int type, const std::string& address, uint16_t port, bool allowNonLoopback, void (*configure)(int))
{
    const sockaddr_in local = ListenAddress(address, port, allowNonLoopback);
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        ThrowErrno("socket");
    // Runs before bind because options such as SO_REUSEADDR affect the bind itself.
    configure(fd);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind " + address + ":" + std::to_string(port));
    }
    return fd;
}

uint16_t BoundPortOf(int socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    // For a socket bound to port 0 this is the port the system chose.
    return ntohs(local.sin_port);
}

void ThrowErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

} // namespace ostrelsim
