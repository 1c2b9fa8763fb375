#include "CKelStaticChannel.h"

#include <algorithm>
#include <cstring>

KEL_STATUS CKelStaticChannel::Setup(uint32_t SndBufferSize, const void* SndBuffer,
                                    uint32_t RcvBufferSize)
{
    KEL_STATUS status;
    {
        CKelLockGuard sendGuard(m_sendLock);
        CKelLockGuard receiveGuard(m_receiveLock);
        status = CopySendBlock(SndBufferSize, SndBuffer);
        if (status == KEL_STATUS_SUCCESS)
            status = AllocateReceiveBlock(RcvBufferSize);
        if (status != KEL_STATUS_SUCCESS) {
            FreeSendCopy();
            FreeReceiveBlock();
            return status;
        }
    }
    m_idle = false;
    return KEL_STATUS_SUCCESS;
}

void CKelStaticChannel::OnRecord(const uint8_t* data, uint32_t length)
{
    m_idle = false;
    if (length == 0)
        return;
    {
        CKelLockGuard receiveGuard(m_receiveLock);
        if (m_receiveBlock == nullptr)
            return;
        m_receivedLength = std::min(length, m_receiveCapacity);
        if (m_receivedLength != 0)
            std::memcpy(m_receiveBlock, data, m_receivedLength);
    }
    m_notification.Fire();
}
