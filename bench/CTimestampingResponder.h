// A minimal device for timing the host's cycles: it waits for requests awake (so that its own
// wake-up does not blur the times), notes when each request arrives and answers every record with
// four bytes. Probes are answered by echoing them, which makes a valid probe reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class CTimestampingResponder {
public:
    explicit CTimestampingResponder(size_t requests);
    ~CTimestampingResponder();
    uint16_t Port() const { return m_port; }
    // Arrival times (CLOCK_MONOTONIC ns) of the first `requests` requests, once they have come.
    const std::vector<uint64_t>& WaitForArrivals();

private:
    void Serve();

    int m_socket = -1;
    uint16_t m_port = 0;
    size_t m_wanted;
    std::vector<uint64_t> m_arrivals;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
