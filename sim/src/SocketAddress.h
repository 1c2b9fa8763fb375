#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace ostrelsim {

// The IPv4 address a simulated device listens on. Throws std::invalid_argument for text that is no
// IPv4 address, or an address outside 127.0.0.0/8 unless allowNonLoopback.
sockaddr_in ListenAddress(const std::string& address, uint16_t port, bool allowNonLoopback);

// A non-blocking socket of the type (SOCK_DGRAM, SOCK_STREAM) bound to the listen address; configure
// runs on it before the bind. Throws like ListenAddress, or std::system_error.
int BoundSocket(int type, const std::string& address, uint16_t port, bool allowNonLoopback, void (*configure)(int));

// The port a bound socket got.
uint16_t BoundPortOf(int socket);

[[noreturn]] void ThrowErrno(const std::string& what);

} // namespace ostrelsim
