#include "CKelOverlapped.h"

CKelOverlapped::CKelOverlapped()
{
    m_event.Create();
}

void CKelOverlapped::Begin()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_event.TryReset();
    m_status = 0;
    m_transferred = 0;
    m_pending = true;
}

void CKelOverlapped::Complete(uint32_t status, uint32_t transferred)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_status = status;
    m_transferred = transferred;
    m_pending = false;
    m_event.Set();
}

bool CKelOverlapped::IsPending() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending;
}

void CKelOverlapped::WaitDone()
{
    // The state changes before the event is set, so a signal taken by another wait never
    // hides the end.
    while (IsPending())
        if (m_event.Wait(KEL_WAIT_INFINITE) == EKelWait::Failed)
            return;
}
