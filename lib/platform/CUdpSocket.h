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

// One datagram slot of CUdpSocket::ReceiveBatch: the caller's buffer, and what came into it.
struct SKelDatagram {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    // The datagram's length; above the capacity when it did not fit (it is lost).
    uint32_t length = 0;
    SKelSockAddr from;
};

class CUdpSocket {
public:
    // The most datagrams one ReceiveBatch reads.
    static constexpr uint32_t kMaxBatch = 8;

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
    // Waits as ReceiveFrom does until datagrams wait, then reads as many of them as wait, up to
    // `count` (at most kMaxBatch), in one go. 0 with `received` set (it may be 0 when another
    // reader took them); KEL_SOCKET_TIMEOUT or another error code as ReceiveFrom.
    int ReceiveBatch(SKelDatagram* slots, uint32_t count, uint32_t& received, uint32_t timeoutMs);
    // Ends a pending ReceiveFrom or ReceiveBatch of another thread.
    void Wake();

    // The sizes read back are those that were asked for whenever the system granted at least
    // that (Linux reports twice the size and raises small ones to a minimum).
    int SetSendBufferSize(uint32_t size);
    int GetSendBufferSize(uint32_t& size) const;
    int SetReceiveBufferSize(uint32_t size);
    int GetReceiveBufferSize(uint32_t& size) const;

private:
    // Until the socket is readable (0), the deadline passes (0: none) or Wake is called
    // (KEL_SOCKET_TIMEOUT), or another error.
    int WaitReadable(uint64_t deadlineNs);

    int m_fd = -1;
    CKelEvent m_wake;
    SKelSockAddr m_remote;
    SKelSockAddr m_local;
    uint32_t m_askedSend = 0;
    uint32_t m_askedReceive = 0;
};
