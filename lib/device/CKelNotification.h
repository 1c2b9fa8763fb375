// Notification record of a device or a channel: callback with a user value, event, window
// message. A firing delivers every kind that is set, in that order. The record is changed and
// fired under the owning device's channel lock, so a firing never sees a half-changed record;
// a firing delivers from a copy, so its callback may change or destroy the record.
#pragma once

#include <cstdint>

#include "KelDll.h"

class CKelNotification {
public:
    KEL_STATUS SetCallback(KEL_CALLBACK callback, uintptr_t userData);
    KEL_STATUS SetEvent(KEL_EVENT event);
    KEL_STATUS SetMessage(KEL_HWND window, uint32_t msgCode, uintptr_t wParam, uintptr_t lParam);
    void Clear() { *this = CKelNotification(); }
    void Fire() const;

private:
    KEL_CALLBACK m_callback = nullptr;
    uintptr_t m_userData = 0;
    KEL_EVENT m_event = 0;
    KEL_HWND m_window = nullptr;
    uint32_t m_msgCode = 0;
    uintptr_t m_wParam = 0;
    uintptr_t m_lParam = 0;
};
