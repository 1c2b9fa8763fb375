// One sub-channel slot of an extended dynamic channel: the caller's buffer for one measuring
// channel, into which values are placed by their index.
#pragma once

#include <cstdint>

#include "KelDll.h"

class CKelSubChannel {
public:
    CKelSubChannel() = default;
    virtual ~CKelSubChannel() = default;
    CKelSubChannel(const CKelSubChannel&) = delete;
    CKelSubChannel& operator=(const CKelSubChannel&) = delete;

    // KEL_STATUS_INVALID_PARAMS for a null or empty buffer; the slot is then left as it was.
    KEL_STATUS Attach(uint32_t BufferSize, void* Buffer);
    void Reset();
    bool HasBuffer() const { return m_buffer != nullptr; }

    // Copies what fits of the block at the byte offset. endPosition is the offset past the
    // last byte written (0 when the offset lies beyond the buffer). True when the buffer is
    // full: its last byte was written, or the offset lies beyond it.
    bool Store(const uint8_t* block, uint32_t length, uint64_t offset, uint32_t& endPosition);

private:
    uint32_t m_capacity = 0;
    uint8_t* m_buffer = nullptr;
};
