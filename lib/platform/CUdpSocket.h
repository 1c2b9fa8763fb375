// IPv4 datagram socket with an event-signalled read: a receive waits on the socket and on a wake
// event together, so another thread can end a wait at once.
#pragma once

#include <cstdint>

#include "CKelEvent.h"

// Result of ReceiveFrom when the wait ended by time-out or wake-up (as WSAETIMEDOUT).
constexpr int KEL_SOCKET_TIMEOUT = 10060;

struct SKelSockAddr {
    uint8_t addr[4] = {0, 0, 0, 0};  // first octet first
    uint16_t port = 0;               // host byte order
    bool operator==(const SKelSockAddr&) const = default;
};

class CUdpSocket {
public:
    CUdpSocket() = default;
    ~CUdpSocket();
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    // localAddress in host byte order (0: any), localPort (0: chosen by the system).
    // 0 or the system's error code; on failure everything is closed again.
    int Open(uint32_t localAddress, uint16_t localPort);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Dotted text; 0.0.0.0, 255.255.255.255 and invalid texts leave the remote address as it was.
    void SetRemoteAddress(const char* dotted);
    void SetRemotePort(uint16_t port);
    const SKelSockAddr& RemoteAddress() const { return m_remote; }
    const SKelSockAddr& LocalAddress() const { return m_local; }

    // 0 when the whole datagram was sent, else the error code.
    int SendTo(const void* data, uint32_t length, const SKelSockAddr* to = nullptr);
    // 0 with size set to the datagram's length; KEL_SOCKET_TIMEOUT on time-out (timeoutMs, 0 = no
    // limit) or wake-up; another nonzero value on any other error (a datagram longer than the
    // buffer included: it is lost).
    int ReceiveFrom(void* buffer, uint32_t& size, uint32_t timeoutMs, SKelSockAddr* from = nullptr);
    // Ends a pending ReceiveFrom of another thread.
    void Wake();

    // The sizes read back are those that were asked for whenever the system granted at least
    // that (Linux reports twice the size and raises small ones to a minimum).
    int SetSendBufferSize(uint32_t size);
    int GetSendBufferSize(uint32_t& size) const;
    int SetReceiveBufferSize(uint32_t size);
    int GetReceiveBufferSize(uint32_t& size) const;

private:
    int m_fd = -1;
    CKelEvent m_wake;
    SKelSockAddr m_remote;
    SKelSockAddr m_local;
    uint32_t m_askedSend = 0;
    uint32_t m_askedReceive = 0;
};
