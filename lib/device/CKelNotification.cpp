#include "CKelNotification.h"

#include "CKelEvent.h"

KEL_STATUS CKelNotification::SetCallback(KEL_CALLBACK callback, uintptr_t userData)
{
    m_callback = callback;
    m_userData = callback != nullptr ? userData : 0;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelNotification::SetEvent(KEL_EVENT event)
{
    m_event = event;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelNotification::SetMessage(KEL_HWND window, uint32_t msgCode, uintptr_t wParam,
                                        uintptr_t lParam)
{
    m_window = window;
    m_msgCode = window != nullptr ? msgCode : 0;
    m_wParam = window != nullptr ? wParam : 0;
    m_lParam = window != nullptr ? lParam : 0;
    return KEL_STATUS_SUCCESS;
}

void CKelNotification::Fire() const
{
    // The callback may change this record or remove its owner: the rest is delivered as the
    // record stood when the firing began, and the record is not touched again.
    const CKelNotification record = *this;
    if (record.m_callback != nullptr)
        record.m_callback(record.m_userData);
    if (record.m_event != 0)
        KelSignalCallerEvent(record.m_event);
    if (record.m_window != nullptr && record.m_window->PostMessage != nullptr)
        record.m_window->PostMessage(record.m_window, record.m_msgCode, record.m_wParam,
                                     record.m_lParam);
}
