// A first-in first-out list of CBuf linked through their own link field: the pool's free list
// and the reader's pending list. It allocates nothing; the caller guards it.
#pragma once

#include "CBuf.h"

class CBufList {
public:
    void PushBack(CBuf* buffer)
    {
        buffer->m_next = nullptr;
        if (m_tail != nullptr)
            m_tail->m_next = buffer;
        else
            m_head = buffer;
        m_tail = buffer;
    }

    // The oldest buffer, taken off the list, or null.
    CBuf* PopFront()
    {
        CBuf* buffer = m_head;
        if (buffer != nullptr) {
            m_head = buffer->m_next;
            if (m_head == nullptr)
                m_tail = nullptr;
            buffer->m_next = nullptr;
        }
        return buffer;
    }

    CBuf* Front() const { return m_head; }
    void Clear() { *this = CBufList{}; }

private:
    CBuf* m_head = nullptr;
    CBuf* m_tail = nullptr;
};
