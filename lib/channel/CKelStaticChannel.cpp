/*
 * Sets up both blocks together, then hands non-empty replies to KeepReply and notifies once the
 * receive lock is released.
 */
#include "CKelStaticChannel.h"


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
        // Either step may have failed, so both blocks are freed and no half-made setup remains.
        if (status != KEL_STATUS_SUCCESS) {
            FreeSendCopy();
            FreeReceiveBlock();
            return status;
        }
    }
    // Reached only when both blocks are in place.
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
        if (!KeepReply(data, length))
            return;
    }
    m_notification.Fire();
}
