// The bounded buffer between the threads that trace and the sink's writer. A line goes in whole
// or not at all, so a full buffer never blocks a thread that traces: the line is dropped and
// counted. The count goes in as an entry of its own in front of the next line that finds room
// (or at the end, once the writer has taken everything), so the writer can tell where lines went
// missing and how many.
//
// Entries as Take hands them out: a 4-byte header in host byte order, then for a line its bytes.
// A header with kDroppedFlag carries a count of dropped lines in its other bits instead of a
// length; Walk reads them back.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

class CKelTraceRing {
public:
    static constexpr uint32_t kHeaderSize = 4;
    static constexpr uint32_t kDroppedFlag = 0x80000000u;
    static constexpr uint32_t kMaxCount = kDroppedFlag - 1;

    // Holds `capacity` bytes of entries; holds nothing (every line dropped) when they cannot be
    // had.
    explicit CKelTraceRing(uint32_t capacity);

    // False when there is no room: the line is dropped and counted.
    bool Push(const char* line, uint32_t length);
    // Moves whole entries, oldest first, into `out` (at most `size` bytes) and returns the bytes
    // moved; 0 when nothing is held or the oldest entry does not fit.
    uint32_t Take(uint8_t* out, uint32_t size);
    uint32_t Capacity() const { return m_capacity; }

    // Hands each entry of what Take moved out to onLine(text, length) or onDropped(count).
    template <typename OnLine, typename OnDropped>
    static void Walk(const uint8_t* entries, uint32_t size, OnLine onLine, OnDropped onDropped)
    {
        uint32_t at = 0;
        while (size - at >= kHeaderSize) {
            uint32_t header = 0;
            std::memcpy(&header, entries + at, kHeaderSize);
            at += kHeaderSize;
            if ((header & kDroppedFlag) != 0) {
                onDropped(header & kMaxCount);
                continue;
            }
            if (header > size - at)
                return;
            onLine(reinterpret_cast<const char*>(entries + at), header);
            at += header;
        }
    }

private:
    void Put(const void* data, uint32_t length);
    void PutHeader(uint32_t header) { Put(&header, kHeaderSize); }
    void Get(void* data, uint32_t length);
    uint32_t PeekHeader() const;
    // The bytes the oldest entry takes, header included.
    uint32_t OldestEntrySize() const;

    std::mutex m_lock;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_capacity = 0;
    uint32_t m_head = 0;  // the oldest entry starts here
    uint32_t m_used = 0;
    uint32_t m_dropped = 0;  // lines dropped since the last entry went in
};
