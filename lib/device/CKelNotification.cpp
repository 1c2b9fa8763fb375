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
    if (m_callback != nullptr)
        m_callback(m_userData);
    if (m_event != 0)
        KelSignalCallerEvent(m_event);
    if (m_window != nullptr && m_window->PostMessage != nullptr)
        m_window->PostMessage(m_window, m_msgCode, m_wParam, m_lParam);
}
