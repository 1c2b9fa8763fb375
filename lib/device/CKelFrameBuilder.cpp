/*
 * Gathers records as pointers and lengths, then lays them out behind one frame header; the order
 * is Begin, Fits before each Add, then Finish, and added blocks must stay alive until Finish
 * copies them.
 */
#include "CKelFrameBuilder.h"

#include <cstring>

using namespace KelFrame;

void CKelFrameBuilder::Begin(uint8_t* frame, uint32_t capacity, uint16_t sequence)
{
    m_frame = frame;
    m_capacity = FrameCapacity(capacity);
    m_total = kHeaderSize;
    m_count = 0;
    m_sequence = sequence;
}

bool CKelFrameBuilder::Fits(uint32_t length) const
{
    // The record count is one byte; the sum is taken in 64 bits so that no length can wrap it.
    return m_count < kMaxRecords &&
           uint64_t{m_total} + kRecordHeaderSize + length <= uint64_t{m_capacity};
}

void CKelFrameBuilder::Add(uint8_t channel, const uint8_t* data, uint32_t length)
{
    m_records[m_count++] = {channel, data, length};
    m_total += kRecordHeaderSize + length;
}

uint32_t CKelFrameBuilder::Finish()
{
    if (m_count == 0)
        return 0;
    WriteHeader(m_frame, static_cast<uint8_t>(m_count), m_total, 0, m_sequence);
    // Payloads start behind the last record header: with blocks of 4 and 6 bytes, the second lies
    // 4 bytes after the first, and offset ends equal to m_total.
    uint32_t offset = kHeaderSize + kRecordHeaderSize * m_count;
    for (uint32_t i = 0; i < m_count; ++i) {
        const SRecord& record = m_records[i];
        WriteRecordHeader(m_frame + kHeaderSize + kRecordHeaderSize * i, record.channel,
                          record.length, offset);
        if (record.length > 0)
            std::memcpy(m_frame + offset, record.data, record.length);
        offset += record.length;
    }
    return m_total;
}
