// The bare program the FTDI link is measured against: one blocking TCP connection that imports
// the virtual FTDI device, keeps ten bulk IN reads outstanding, sends the library's request
// bytes as bulk OUT transfers and strips the chip's status bytes from what comes back. Nothing
// else: no threads, no events, no copies beyond the reassembly of the reply frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CBareUsbIpClient {
public:
    // One record of a request frame: the channel and its payload.
    struct SRecord {
        uint8_t channel;
        const void* data;
        uint32_t length;
    };

    // Imports bus id "1-1" from 127.0.0.1:port and sets the chip's latency timer.
    CBareUsbIpClient(uint16_t port, uint8_t latencyMs);
    ~CBareUsbIpClient();
    CBareUsbIpClient(const CBareUsbIpClient&) = delete;
    CBareUsbIpClient& operator=(const CBareUsbIpClient&) = delete;

    bool IsReady() const { return m_ready; }
    // Request and reply back to back; round trips per second.
    double RoundTrips(uint32_t count);
    // A 1 ms cycle as the library's exchange at SndPeriod 1: sleeps to the millisecond boundary
    // (1 ns timer slack), sends, reads until the whole reply has come; a late cycle is followed at
    // once by the next and not made up. The arrival time of every reply goes into `arrivals`,
    // whose room the caller reserves.
    void Cycles(uint32_t count, std::vector<uint64_t>& arrivals);
    // A text command as its own request frame; false when no reply came.
    bool Command(uint8_t opcode, const std::string& text);
    // Requests `records` back to back until `wanted` values of the recording channel have come;
    // false when a reply failed or the recording stalled.
    bool Record(const std::vector<SRecord>& records, uint64_t wanted);

private:
    // Sends one request frame of `records` under the next sequence number; false when they do
    // not fit a frame.
    bool Request(const SRecord* records, uint32_t count);
    // Reads until the whole reply frame, whose length its header gives, is in m_reply.
    bool AwaitReply();
    // Values of the recording channel's record in the reply in m_reply.
    uint64_t RecordingValues() const;
    void Submit(uint32_t endpoint, bool in, const uint8_t* data, uint32_t length,
                const uint8_t* setup = nullptr);
    // Reads one reply message; the payload of an IN completion is stripped into m_reply.
    bool ReadOne();
    bool ReadExact(void* data, size_t length);

    int m_socket = -1;
    bool m_ready = false;
    uint32_t m_devId = 0;
    uint32_t m_seqnum = 0;
    // The one outstanding request whose completion carries no data (a write, the latency
    // request); every other completion is a read's.
    uint32_t m_lastNoData = 0;
    uint16_t m_sequence = 10;
    std::vector<uint8_t> m_in;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_reply;
};
