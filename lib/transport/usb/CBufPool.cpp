/*
 * Cuts one memory block into equal buffers and lends them out through a locked free list. Create
 * puts every buffer on that list by way of Return, so a new pool has already signalled the wake
 * event.
 */
#include "CBufPool.h"

#include <new>

bool CBufPool::Create(uint32_t count, uint32_t size, CKelEvent& wake)
{
    if (Exists() || count == 0 || size == 0)
        return false;
    // Multiplied in 64 bits: 65536 buffers of 65536 bytes would wrap to 0 in 32 bits.
    const uint64_t total = static_cast<uint64_t>(count) * size;
    if (total > SIZE_MAX)
        return false;
    m_buffers.reset(new (std::nothrow) CBuf[count]);
    m_block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]());
    if (!m_buffers || !m_block) {
        Destroy();
        return false;
    }
    m_count = count;
    m_size = size;
    m_wake = &wake;
    for (uint32_t i = 0; i < count; ++i) {
        CBuf& buffer = m_buffers[i];
        if (!buffer.m_overlapped.IsValid()) {
            Destroy();
            return false;
        }
        buffer.m_data = m_block.get() + static_cast<size_t>(i) * size;
        buffer.m_size = size;
        // Must be set before Return, which ignores a buffer that names another pool.
        buffer.m_pool = this;
        Return(&buffer);
    }
    return true;
}

void CBufPool::Destroy()
{
    // This frees the buffers themselves, so no pointer from Take may be used afterwards.
    std::lock_guard<std::mutex> guard(m_lock);
    m_buffers.reset();
    m_block.reset();
    m_count = m_size = 0;
    m_free.Clear();
    m_wake = nullptr;
}

CBuf* CBufPool::Take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_free.PopFront();
}

void CBufPool::Return(CBuf* buffer)
{
    if (buffer == nullptr || buffer->m_pool != this)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_free.PushBack(buffer);
    if (m_wake != nullptr)
        m_wake->Set();
}

