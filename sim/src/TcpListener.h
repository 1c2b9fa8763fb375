#pragma once

#include <cstdint>
#include <string>

namespace ostrelsim {

// A non-blocking listening TCP socket.
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Throws std::system_error or std::invalid_argument.
    void Open(const std::string& address, uint16_t port, bool allowNonLoopback);
    void Close();
    int Fd() const { return socket_; }
    uint16_t BoundPort() const { return boundPort_; }
    // A connected, non-blocking socket with TCP_NODELAY, or -1 when none is waiting.
    int Accept() const;

private:
    int socket_ = -1;
    uint16_t boundPort_ = 0;
};

} // namespace ostrelsim
