// The bare programs the library is measured against: one UDP socket to the bare responder, the
// library's own request bytes, and nothing else. Each loop runs on the calling thread, which it
// measures (CPU time, system calls) over the loop, together with the receive thread if it has one.
//
// One thread is the strongest program for the job. Two threads is the library's design done
// lean (CBareReceiver): the floor of what a design that receives on one thread and exchanges on
// another can reach on this machine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CBareReceiver.h"
#include "CThreadUsage.h"

enum class EBareThreads { One, Two };

class CBareClient {
public:
    explicit CBareClient(uint16_t responderPort, EBareThreads threads = EBareThreads::One);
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
    double Record(uint32_t probes, uint32_t values);

private:
    // One request of the library's shape (one record of a 1-byte block) for `channel`.
    void Request(uint8_t channel);
    // Waits for the reply and hands its bytes to `use`: with one thread a blocking read (or
    // poll and read, with a time-out), with two the receive thread's hand-over.
    template <typename Use>
    void AwaitReply(int timeoutMs, Use use);
    CThreadUsage Meter() const;

    int m_socket = -1;
    std::unique_ptr<CBareReceiver> m_receiver;
    std::vector<uint8_t> m_reply = std::vector<uint8_t>(65536);
    uint16_t m_sequence = 10;
};
