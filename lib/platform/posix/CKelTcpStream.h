// A TCP connection whose every wait is bounded by a deadline and ends at once when a closing
// event is signalled: the event is polled beside the socket, so no close waits out a peer that
// has stopped reading or sending.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CKelEvent.h"

constexpr uint64_t KEL_NO_DEADLINE = UINT64_MAX;

enum class EKelStream { Done, Closed, Timeout, Cancelled, Failed };

class CKelTcpStream {
public:
    CKelTcpStream() = default;
    ~CKelTcpStream();
    CKelTcpStream(const CKelTcpStream&) = delete;
    CKelTcpStream& operator=(const CKelTcpStream&) = delete;

    // Connects to host:port (a name or a numeric address) with no delay on small writes.
    bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs, CKelEvent& cancel);
    void Close();

    // Writes every piece whole before the monotonic deadline (ns).
    EKelStream SendAll(iovec* pieces, int count, uint64_t deadlineNs, CKelEvent& cancel);
    // Reads exactly `length` bytes before the deadline.
    EKelStream ReceiveExact(void* data, size_t length, uint64_t deadlineNs, CKelEvent& cancel);
    // Waits until bytes can be read (or the peer closed) before the deadline.
    EKelStream WaitReadable(uint64_t deadlineNs, CKelEvent& cancel);

private:
    // Waits for `events` on the socket; Done when they came.
    EKelStream WaitFor(short events, uint64_t deadlineNs, CKelEvent& cancel);

    int m_fd = -1;
};

// The monotonic deadline `ms` milliseconds from now.
uint64_t KelDeadlineAfterMs(uint32_t ms);
