// One opened measuring device: bound to one link object, counts its opens, owns its channels,
// the exchange thread with its events and frame buffers, the link health counters and the
// device notification. It destroys itself at its last close.
//
// Locks, in the order taken: the provider lock (receive path), the receive-buffer lock, the
// channel lock (re-entrant), then a channel's own locks. The device notification fires under
// the channel lock, so a caller changing it never races a firing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "CBasePtrMap.h"
#include "CKelBaseChannel.h"
#include "CKelBaseObj.h"
#include "CKelEvent.h"
#include "CKelFrameBuilder.h"
#include "CKelLock.h"
#include "CKelNotification.h"
#include "CKelReceiveBuffer.h"
#include "CThreadBase.h"

class CKelBaseObjMap;
class CKelBaseTransportProvider;

class CKelDevice : public CKelBaseObj, public CThreadBase {
public:
    static constexpr uint32_t kDiscardSlots = 256;
    // On a fast link the reply comes back sooner than a sleeping thread would wake up for it, so
    // the exchange thread waits for it awake for up to twice the last round trip, and never
    // longer than this. Slower links are waited for asleep.
    static constexpr uint64_t kMaxReplySpinNs = 250'000;

    explicit CKelDevice(CKelBaseObjMap& handles);
    ~CKelDevice() override;

    KEL_STATUS Release(uint32_t reserved) override;

    void BindProvider(CKelBaseTransportProvider* provider);
    CKelBaseTransportProvider* Provider() const { return m_provider; }
    KEL_STATUS Open();
    // True when this was the last open: the device is then destroyed.
    bool Close();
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
    void Run() override;
    void Wake() override;

private:
    using ChannelTable = CBasePtrMap<uint32_t, CKelBaseChannel, true>;

    template <typename TChannel>
    KEL_STATUS FindOrMake(uint32_t number, TChannel*& channel);
    template <typename TChannel, typename Configure>
    KEL_STATUS SetupChannel(uint32_t opCode, bool remove, uint32_t sndBufferSize,
                            Configure configure);
    template <typename Access>
    KEL_STATUS AccessChannel(uint32_t opCode, uint32_t kinds, Access access);
    KEL_STATUS AwaitCommand(uint32_t number, CKelEvent& event, uint32_t sndBufferSize,
                            const void* sndBuffer, uint32_t rcvBufferSize, void* rcvBuffer,
                            uint32_t timeout);
    uint32_t FinishCommand(uint32_t number, bool eventSet, KEL_STATUS& result);
    CKelNotification* NotificationFor(uint32_t opCode);
    // Whether a block of this size fits an empty frame of the link.
    bool FitsEmptyFrame(uint32_t blockSize) const;
    void Destroy();

    // The exchange (exchange thread).
    void WaitForCycle(uint32_t& nextCycle);
    uint32_t BuildFrame();
    void Transmit(uint32_t frameLength);
    bool AwaitReply();
    bool SpinForReply(uint64_t sentNs);
    void LearnRoundTrip(uint64_t roundTripNs, bool awake);
    bool ProcessReply();
    void DispatchRecords(const uint8_t* frame, uint32_t frameLength);
    void CountDiscarded(uint32_t channelByte, bool haveChannelByte);
    void FireDeviceNotification();

    // The receive path (the link's reception thread).
    static void ReceiveEntry(const uint8_t* data, int32_t length, void* context);
    void OnReceive(const uint8_t* data, uint32_t length);

    CKelBaseObjMap& m_handles;
    CKelBaseTransportProvider* m_provider = nullptr;
    uint32_t m_openCount = 0;
    uint16_t m_sequence = 0;
    ChannelTable m_channels;
    uint32_t m_startChannel = 0;  // where the next frame's walk begins
    CKelEvent m_wakeEvent;
    CKelEvent m_replyEvent;
    uint32_t m_sendPeriod = 0;
    uint32_t m_disconnectTimeout = 0;
    uint32_t m_responseTimeout = 0;
    uint8_t m_retryCount = 0;
    uint64_t m_replySpinNs = 0;  // how long the exchange thread waits awake for a reply
    std::unique_ptr<uint8_t[]> m_sendBuffer;
    uint32_t m_sendBufferSize = 0;
    CKelReceiveBuffer m_receive;
    CKelFrameBuilder m_builder;
    std::atomic<uint32_t> m_lastReplyTime{0};
    std::atomic<uint32_t> m_sendFailureCount{0};
    std::atomic<uint32_t> m_replyMismatchCount{0};
    std::atomic<uint32_t> m_discardedRecordCount{0};
    std::atomic<uint32_t> m_discardedByChannel[kDiscardSlots] = {};
    CKelNotification m_deviceNotification;
    CKelLock m_channelLock;
};
