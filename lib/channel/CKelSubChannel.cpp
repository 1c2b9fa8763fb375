/*
 * Places blocks by byte offset into a caller's buffer, within the capacity given to Attach.
 */
#include "CKelSubChannel.h"

#include <algorithm>
#include <cstring>

KEL_STATUS CKelSubChannel::Attach(uint32_t BufferSize, void* Buffer)
{
    if (Buffer == nullptr || BufferSize == 0)
        return KEL_STATUS_INVALID_PARAMS;
    m_capacity = BufferSize;
    m_buffer = static_cast<uint8_t*>(Buffer);
    return KEL_STATUS_SUCCESS;
}

void CKelSubChannel::Reset()
{
    m_capacity = 0;
    m_buffer = nullptr;
}

bool CKelSubChannel::Store(const uint8_t* block, uint32_t length, uint64_t offset,
                           uint32_t& endPosition)
{
    // Compared in 64 bits, so the narrowing below loses nothing and room is at least 1.
    if (offset >= m_capacity) {
        endPosition = 0;
        return true;
    }
    const uint32_t start = static_cast<uint32_t>(offset);
    const uint32_t room = m_capacity - start;
    // Capacity 10, offset 8 and length 4 give room 2: two bytes are stored, endPosition is 10 and
    // the result is true.
    const uint32_t stored = std::min(length, room);
    if (stored != 0)
        std::memcpy(m_buffer + start, block, stored);
    endPosition = start + stored;
    return stored == room;
}
