/*
 * Keeps entries in a circular byte buffer under one mutex. Push writes behind the newest entry
 * through Put, Take copies from m_head through Get, and both copy in two pieces when an entry
 * wraps past the end. Put and Get check no bounds, so Push and Take must compare sizes first.
 */
#include "CKelTraceRing.h"

#include <new>

// A capacity of 0, asked for or left by a failed allocation, makes Push refuse every line, so no
// modulo by zero is reached.
CKelTraceRing::CKelTraceRing(uint32_t capacity)
    : m_buffer(new (std::nothrow) uint8_t[capacity == 0 ? 1 : capacity]),
      m_capacity(m_buffer ? capacity : 0)
{
}

bool CKelTraceRing::Push(const char* line, uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A pending drop count needs a header of its own: a 100-byte line takes 104 bytes, or 108
    // after drops. The sum is 64-bit so that a huge length cannot wrap.
    const uint64_t needed =
        uint64_t{kHeaderSize} + length + (m_dropped != 0 ? kHeaderSize : 0);
    if (length > kMaxCount || needed > m_capacity - m_used) {
        if (m_dropped < kMaxCount)
            ++m_dropped;
        return false;
    }
    if (m_dropped != 0) {
        PutHeader(kDroppedFlag | m_dropped);
        m_dropped = 0;
    }
    PutHeader(length);
    Put(line, length);
    return true;
}

uint32_t CKelTraceRing::Take(uint8_t* out, uint32_t size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t taken = 0;
    while (m_used != 0) {
        const uint32_t entry = OldestEntrySize();
        if (entry > size - taken)
            return taken;
        Get(out + taken, entry);
        taken += entry;
    }
    // Everything held is out: lines dropped since the last one belong behind it.
    if (m_dropped != 0 && size - taken >= kHeaderSize) {
        const uint32_t header = kDroppedFlag | m_dropped;
        std::memcpy(out + taken, &header, kHeaderSize);
        taken += kHeaderSize;
        m_dropped = 0;
    }
    return taken;
}

void CKelTraceRing::Put(const void* data, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t tail = static_cast<uint32_t>((uint64_t{m_head} + m_used) % m_capacity);
    // With capacity 100, head 90 and 5 bytes used, the tail is 95: 12 bytes go in as 5 at the end
    // and 7 at the start.
    const uint32_t first = length < m_capacity - tail ? length : m_capacity - tail;
    std::memcpy(m_buffer.get() + tail, bytes, first);
    std::memcpy(m_buffer.get(), bytes + first, length - first);
    m_used += length;
}

void CKelTraceRing::Get(void* data, uint32_t length)
{
    auto* bytes = static_cast<uint8_t*>(data);
    const uint32_t first = length < m_capacity - m_head ? length : m_capacity - m_head;
    std::memcpy(bytes, m_buffer.get() + m_head, first);
    std::memcpy(bytes + first, m_buffer.get(), length - first);
    m_head = static_cast<uint32_t>((uint64_t{m_head} + length) % m_capacity);
    m_used -= length;
    if (m_used == 0)
        m_head = 0;
}

uint32_t CKelTraceRing::PeekHeader() const
{
    uint8_t bytes[kHeaderSize];
    // The header itself may wrap, so it is gathered byte by byte.
    for (uint32_t i = 0; i < kHeaderSize; ++i)
        bytes[i] = m_buffer[(uint64_t{m_head} + i) % m_capacity];
    uint32_t header = 0;
    std::memcpy(&header, bytes, kHeaderSize);
    return header;
}

uint32_t CKelTraceRing::OldestEntrySize() const
{
    const uint32_t header = PeekHeader();
    return (header & kDroppedFlag) != 0 ? kHeaderSize : kHeaderSize + header;
}
