/*
 * Fills one caller buffer from successive records, with m_receivedLength as the write position.
 * Attaching a buffer clears the idle flag; filling or detaching it sets the flag again.
 */
#include "CKelDynamicChannel.h"

#include <algorithm>
#include <cstring>

KEL_STATUS CKelDynamicChannel::Setup(uint32_t SndBufferSize, const void* SndBuffer)
{
    return SetupSendBlock(SndBufferSize, SndBuffer);
}

KEL_STATUS CKelDynamicChannel::AttachBuffer(uint32_t BufferSize, void* Buffer)
{
    CKelLockGuard receiveGuard(m_receiveLock);
    m_receiveBlock = static_cast<uint8_t*>(Buffer);
    m_receiveCapacity = BufferSize;
    m_receivedLength = 0;
    m_idle = false;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelDynamicChannel::DetachBuffer(void* Buffer)
{
    CKelLockGuard receiveGuard(m_receiveLock);
    // A mismatch returns before anything changes, so recording into the attached buffer goes on.
    if (static_cast<uint8_t*>(Buffer) != m_receiveBlock)
        return KEL_STATUS_INVALID_PARAMS;
    m_receiveBlock = nullptr;
    m_receiveCapacity = 0;
    m_receivedLength = 0;
    m_idle = true;
    return KEL_STATUS_SUCCESS;
}

void CKelDynamicChannel::OnRecord(const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return;
    {
        CKelLockGuard receiveGuard(m_receiveLock);
        if (m_receiveBlock == nullptr)
            return;
        // The position never passes the capacity, so the subtraction cannot wrap. With capacity 10
        // and position 8, a 5-byte record stores 2 bytes, drops 3 and completes the buffer.
        const uint32_t stored = std::min(length, m_receiveCapacity - m_receivedLength);
        if (stored != 0)
            std::memcpy(m_receiveBlock + m_receivedLength, data, stored);
        m_receivedLength += stored;
        if (m_receivedLength != m_receiveCapacity)
            return;
        m_idle = true;
    }
    // Fired without the receive lock: the callback may remove this channel.
    m_notification.Fire();
}
