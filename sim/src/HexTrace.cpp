/*
 * Writes one line per block of bytes: direction, peer address and port, length, then the bytes in
 * hex.
 */
#include "HexTrace.h"

#include <arpa/inet.h>

namespace ostrelsim {

void WriteHexTrace(std::FILE* out, const char* direction, const sockaddr_in& peer, const uint8_t* data,
                   std::size_t length)
{
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    // Holding the stream's lock keeps lines from several threads from mixing.
    flockfile(out);
    std::fprintf(out, "%s %s:%u %zu:", direction, address, static_cast<unsigned>(ntohs(peer.sin_port)), length);
    for (std::size_t i = 0; i < length; ++i)
        std::fprintf(out, " %02X", data[i]);
    std::fputc('\n', out);
    funlockfile(out);
    std::fflush(out);
}

} // namespace ostrelsim
