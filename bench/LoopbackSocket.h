// A UDP socket bound to 127.0.0.1 on a port the system chooses, for the benchmark's own peers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// `flags` are added to SOCK_DGRAM (e.g. SOCK_NONBLOCK); `bound` receives the address and port.
inline int OpenLoopbackSocket(int flags, sockaddr_in& bound)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | flags, 0);
    bound = sockaddr_in{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return fd;
}
