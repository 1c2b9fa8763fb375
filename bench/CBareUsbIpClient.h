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
    // Imports bus id "1-1" from 127.0.0.1:port and sets the chip's latency timer.
    CBareUsbIpClient(uint16_t port, uint8_t latencyMs);
    ~CBareUsbIpClient();
    CBareUsbIpClient(const CBareUsbIpClient&) = delete;
    CBareUsbIpClient& operator=(const CBareUsbIpClient&) = delete;

    bool IsReady() const { return m_ready; }
    // Request and reply back to back; round trips per second.
    double RoundTrips(uint32_t count);

private:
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
    std::vector<uint8_t> m_reply;
};
