/*
 * Works directly in the caller's request and response blocks: a successful setup clears the idle
 * flag, and a kept reply sets it again before the notification fires.
 */
#include "CKelCommandChannel.h"


KEL_STATUS CKelCommandChannel::Setup(uint32_t SndBufferSize, const void* SndBuffer,
                                     uint32_t RcvBufferSize, void* RcvBuffer)
{
    CKelLockGuard sendGuard(m_sendLock);
    CKelLockGuard receiveGuard(m_receiveLock);
    // Earlier blocks are forgotten before the null check, so a rejected setup leaves the channel
    // idle with no response block.
    FreeSendCopy();
    m_receiveBlock = nullptr;
    m_receiveCapacity = 0;
    m_receivedLength = 0;
    if (SndBuffer == nullptr || RcvBuffer == nullptr) {
        m_idle = true;
        return KEL_STATUS_INVALID_PARAMS;
    }
    m_sendData = static_cast<const uint8_t*>(SndBuffer);
    m_sendLength = SndBufferSize;
    m_receiveBlock = static_cast<uint8_t*>(RcvBuffer);
    m_receiveCapacity = RcvBufferSize;
    m_idle = false;
    m_sendChanged = true;
    return KEL_STATUS_SUCCESS;
}

void CKelCommandChannel::OnRecord(const uint8_t* data, uint32_t length)
{
    {
        CKelLockGuard receiveGuard(m_receiveLock);
        if (!KeepReply(data, length))
            return;
        m_idle = true;
    }
    // Fired after the guard's scope has ended, so the callback does not run under this receive
    // lock.
    m_notification.Fire();
}
