// One overlapped transfer: the bytes asked for and those moved, its status (0, the pending
// code while outstanding, or an error), the bytes themselves (always their supplier's) and the
// completion record with its own event.
#pragma once

#include <cstdint>

#include "CKelOverlapped.h"

class CWexioBuf {
public:
    CWexioBuf() = default;
    CWexioBuf(uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    virtual ~CWexioBuf() = default;
    CWexioBuf(const CWexioBuf&) = delete;
    CWexioBuf& operator=(const CWexioBuf&) = delete;

    uint32_t m_requested = 0;
    uint32_t m_transferred = 0;
    uint32_t m_status = 0;
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    CKelOverlapped m_overlapped;
};
