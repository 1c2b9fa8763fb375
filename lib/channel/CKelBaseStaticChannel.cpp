/*
 * Owns a channel's receive block, which the base class uses but does not free.
 */
#include "CKelBaseStaticChannel.h"

#include <new>

CKelBaseStaticChannel::~CKelBaseStaticChannel()
{
    FreeReceiveBlock();
}

void CKelBaseStaticChannel::FreeReceiveBlock()
{
    delete[] m_receiveBlock;
    m_receiveBlock = nullptr;
    m_receiveCapacity = 0;
    m_receivedLength = 0;
}

KEL_STATUS CKelBaseStaticChannel::AllocateReceiveBlock(uint32_t capacity)
{
    FreeReceiveBlock();
    m_receiveBlock = new (std::nothrow) uint8_t[capacity];
    // The old block is already gone here, with capacity and length at 0, so Read then yields no
    // data.
    if (m_receiveBlock == nullptr)
        return KEL_STATUS_NO_RESOURCES;
    m_receiveCapacity = capacity;
    return KEL_STATUS_SUCCESS;
}
