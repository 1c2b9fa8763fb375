// A window message of the library as a Qt event: what the KEL_WINDOW of TMainForm
// posts from the library's threads with QCoreApplication::postEvent, handled on the window thread.
#pragma once

#include <QEvent>

#include <cstdint>

class TKelMessageEvent : public QEvent {
public:
    TKelMessageEvent(uint32_t msgCode, uintptr_t wParam, uintptr_t lParam)
        : QEvent(EventType()), MsgCode(msgCode), WParam(wParam), LParam(lParam)
    {
    }
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    const uint32_t MsgCode;
    const uintptr_t WParam;
    const uintptr_t LParam;
};
