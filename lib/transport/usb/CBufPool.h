// The USB reader's buffers: n CBuf over one zeroed block of n x size bytes, allocated once, and
// the free list of those not submitted. Returning a buffer signals the reader's wake event, so
// the reader submits it again at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "CBuf.h"
#include "CBufList.h"
#include "CKelEvent.h"

class CBufPool {
public:
    // Refused when the pool exists, a value is 0, or the block cannot be had.
    bool Create(uint32_t count, uint32_t size, CKelEvent& wake);
    void Destroy();
    bool Exists() const { return m_buffers != nullptr; }

    // The first free buffer, or null.
    CBuf* Take();
    void Return(CBuf* buffer);

private:
    std::unique_ptr<CBuf[]> m_buffers;
    std::unique_ptr<uint8_t[]> m_block;
    uint32_t m_count = 0;
    uint32_t m_size = 0;
    CBufList m_free;
    CKelEvent* m_wake = nullptr;
    mutable std::mutex m_lock;
};
