#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ostrelsim {

// One line per datagram for --verbose: direction, peer, length and the bytes in hex.
void WriteHexTrace(std::FILE* out, const char* direction, const sockaddr_in& peer, const uint8_t* data,
                   std::size_t length);

} // namespace ostrelsim
