// The bare programs the library is measured against: one UDP socket to the bare responder, the
// library's own request bytes, and nothing else. Each loop runs on the calling thread, which it
// measures (CPU time, system calls) over the loop.
#pragma once

#include <cstdint>

#include "CThreadUsage.h"

class CBareClient {
public:
    explicit CBareClient(uint16_t responderPort);
    ~CBareClient();
    CBareClient(const CBareClient&) = delete;
    CBareClient& operator=(const CBareClient&) = delete;

    // Blocking request and reply, back to back; round trips per second.
    double RoundTrips(uint32_t count, SThreadUsage& usage);
    // A 1 ms cycle: sleeps to the millisecond boundary (1 ns timer slack, as the library's
    // exchange thread), sends, waits for the reply with poll and reads it. A late cycle is
    // followed at once by the next and not made up, as in the library.
    void Cycles(uint32_t count, SThreadUsage& usage);
    // Requests the recording channel until `values` values per probe have come; values per second
    // over all probes.
    double Record(uint32_t probes, uint32_t values, uint32_t frameSize);

private:
    // One request of the library's shape (one record of a 1-byte block) for `channel`.
    void Request(uint8_t channel);

    int m_socket = -1;
    uint16_t m_sequence = 10;
};
