// One opened measuring device: bound to one link object, counts its opens, owns its channels,
// the cyclic exchange with its thread, events and frame buffers, and the device notification.
// It destroys itself at its last close.
//
// Locks, in the order taken: the provider lock (receive path), the receive-buffer lock, the
// channel lock (re-entrant), then a channel's own locks. The device notification fires under
// the channel lock, so a caller changing it never races a firing.
//
// The caller's callbacks run on the exchange thread and on the link's reception thread. From
// there the channel and notification functions may be called; stopping, starting or closing
// the device, or a command, would wait for the very thread the callback runs on, and are
// refused with KEL_STATUS_FUNCTION_NOT_ALLOWED.
#pragma once

#include <cstdint>

#include "CKelBaseChannel.h"
#include "CKelBaseObj.h"
#include "CKelChannelTable.h"
#include "CKelEvent.h"
#include "CKelFrameExchange.h"
#include "CKelLock.h"
#include "CKelNotification.h"
#include "CThreadBase.h"
#include "KelTrace.h"

class CKelBaseObjMap;
class CKelBaseTransportProvider;

class CKelDevice : public CKelBaseObj, public CThreadBase {
public:
    explicit CKelDevice(CKelBaseObjMap& handles);
    ~CKelDevice() override;

    KEL_STATUS Release(uint32_t reserved) override;

    void BindProvider(CKelBaseTransportProvider* provider);
    CKelBaseTransportProvider* Provider() const { return m_provider; }
    KEL_STATUS Open();
    // True when this was the last open: the device is then destroyed.
    bool Close();
    // Close as the caller asks for it: KEL_STATUS_SUCCESS for the last open, KEL_STATUS_FAILED
    // while others remain, KEL_STATUS_FUNCTION_NOT_ALLOWED on the device's own threads.
    KEL_STATUS CloseOpen();
    KEL_STATUS Init();
    KEL_STATUS Start(uint32_t sndPeriod, uint32_t disconnectTimeout, uint32_t retryCount,
                     uint32_t responseTimeout);
    KEL_STATUS Stop();
    KEL_STATUS GetState(uint32_t* lastMsgReceived, uint32_t* sndErrorCounter,
                        uint32_t* rcvErrorCounter, uint32_t* cmdDiscarded,
                        uint32_t* cmdDiscardedArray, uint32_t flags);

    KEL_STATUS SetNotificationEvent(uint32_t opCode, KEL_EVENT event);
    KEL_STATUS SetNotificationCallback(uint32_t opCode, KEL_CALLBACK callback, uintptr_t userData);
    KEL_STATUS SetNotificationMessage(uint32_t opCode, KEL_HWND window, uint32_t msgCode,
                                      uintptr_t wParam, uintptr_t lParam);

    KEL_STATUS SetupStaticChannel(uint32_t opCode, uint32_t sndBufferSize, const void* sndBuffer,
                                  uint32_t rcvBufferSize);
    KEL_STATUS SetupDynamicChannel(uint32_t opCode, uint32_t sndBufferSize, const void* sndBuffer);
    KEL_STATUS SetupExtendedDynamicChannel(uint32_t opCode, uint32_t numberOfSubChannels,
                                           uint32_t sndBufferSize, const void* sndBuffer);
    KEL_STATUS AttachBuffer(uint32_t opCode, uint32_t bufferSize, void* buffer);
    KEL_STATUS DetachBuffer(uint32_t opCode, void* buffer);
    KEL_STATUS AttachSubChannelBuffer(uint32_t opCode, uint32_t subChannel, uint32_t bufferSize,
                                      void* buffer);
    KEL_STATUS DetachSubChannelBuffers(uint32_t opCode);
    KEL_STATUS RefreshChannel(uint32_t opCode);
    KEL_STATUS GetPosition(uint32_t opCode, uint32_t* position);
    KEL_STATUS ReadStatic(uint32_t opCode, uint32_t bufferSize, void* buffer, uint32_t* dataCount);
    KEL_STATUS WriteCommand(uint32_t opCode, uint32_t sndBufferSize, const void* sndBuffer,
                            uint32_t rcvBufferSize, void* rcvBuffer, uint32_t* bytesReceived,
                            uint32_t timeout);

protected:
    void Run() override
    {
        const CKelTraceThread thread(EKelTraceThread::Exchange);
        m_exchange.Run();
    }
    void Wake() override { m_exchange.Wake(); }

private:
    KEL_STATUS StartExchange(uint32_t sndPeriod, uint32_t disconnectTimeout, uint32_t retryCount,
                             uint32_t responseTimeout);
    // True on the threads that run this device's callbacks.
    bool OnOwnThread() const { return m_exchange.OnOwnThread(); }
    template <typename TChannel>
    KEL_STATUS FindOrMake(uint32_t number, TChannel*& channel);
    template <typename TChannel, typename Configure>
    KEL_STATUS SetupChannel(uint32_t opCode, bool remove, uint32_t sndBufferSize,
                            Configure configure);
    template <typename Access>
    KEL_STATUS AccessChannel(uint32_t opCode, uint32_t kinds, Access access);
    KEL_STATUS PostCommand(uint32_t number, CKelEvent& event, uint32_t sndBufferSize,
                           const void* sndBuffer, uint32_t rcvBufferSize, void* rcvBuffer);
    static KEL_STATUS AwaitResponse(CKelEvent& event, uint32_t timeout);
    uint32_t FinishCommand(uint32_t number, bool eventSet, KEL_STATUS& result);
    CKelNotification* NotificationFor(uint32_t opCode);
    // Whether a block of this size fits an empty frame of the link.
    bool FitsEmptyFrame(uint32_t blockSize) const;
    void Destroy();
    // The device's unique id for trace lines, or null; the exchange is bound to the same link.
    const char* TraceId() const { return m_exchange.TraceId(); }

    CKelBaseObjMap& m_handles;
    CKelBaseTransportProvider* m_provider = nullptr;
    uint32_t m_openCount = 0;
    CKelChannelTable m_channels;
    CKelNotification m_deviceNotification;
    CKelLock m_channelLock;
    CKelFrameExchange m_exchange;
};
