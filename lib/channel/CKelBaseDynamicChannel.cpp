/*
 * Resets a recording channel and copies its outgoing block; the reset stands even when the copy
 * fails.
 */
#include "CKelBaseDynamicChannel.h"

KEL_STATUS CKelBaseDynamicChannel::SetupSendBlock(uint32_t SndBufferSize, const void* SndBuffer)
{
    CKelLockGuard sendGuard(m_sendLock);
    CKelLockGuard receiveGuard(m_receiveLock);
    m_receivedLength = 0;
    m_idle = true;
    return CopySendBlock(SndBufferSize, SndBuffer);
}
