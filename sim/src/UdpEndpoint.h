#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "WakeEvent.h"

namespace ostrelsim {

// The module's datagram socket and the wake descriptor polled beside it, so that Stop never waits.
class UdpEndpoint {
public:
    enum class Ready { kNone, kWake, kSocket };

    UdpEndpoint() = default;
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // Binds a non-blocking socket; throws std::system_error or std::invalid_argument.
    void Open(const std::string& address, uint16_t port, bool allowNonLoopback);
    void Close();
    uint16_t BoundPort() const { return boundPort_; }

    // Waits for a datagram or a wake-up, at most timeoutMs (-1: no limit). A wake-up wins.
    Ready Wait(int timeoutMs) const;
    void Wake() const;
    // One datagram, or a negative value when none is waiting.
    long Receive(uint8_t* buffer, std::size_t size, sockaddr_in& from) const;
    bool Send(const uint8_t* data, std::size_t length, const sockaddr_in& to) const;

private:
    int socket_ = -1;
    WakeEvent wake_;
    uint16_t boundPort_ = 0;
};

} // namespace ostrelsim
