// Lays out one request frame in the send buffer: the walk adds records, Finish writes the
// record headers and copies each payload once, straight to its place behind them.
#pragma once

#include <cstdint>

#include "KelFrame.h"

class CKelFrameBuilder {
public:
    void Begin(uint8_t* frame, uint32_t capacity, uint16_t sequence);
    // Whether one more record with a block of `length` bytes fits the frame.
    bool Fits(uint32_t length) const;
    void Add(uint8_t channel, const uint8_t* data, uint32_t length);
    // Completes the frame; its total length, 0 when it holds no record.
    uint32_t Finish();
    uint8_t RecordCount() const { return static_cast<uint8_t>(m_count); }
    uint16_t Sequence() const { return m_sequence; }

private:
    struct SRecord {
        uint8_t channel;
        const uint8_t* data;
        uint32_t length;
    };
    uint8_t* m_frame = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_total = 0;
    uint32_t m_count = 0;
    uint16_t m_sequence = 0;
    SRecord m_records[KelFrame::kMaxRecords] = {};
};
