// One read buffer of the USB reader: a transfer record over a slice of its pool's block, and
// its link in the pool's free list or the reader's pending list.
#pragma once

#include "CWexioBuf.h"

class CBufPool;

class CBuf : public CWexioBuf {
public:
    CBuf() = default;
    ~CBuf() override = default;

    CBuf* m_next = nullptr;
    CBufPool* m_pool = nullptr;
};
