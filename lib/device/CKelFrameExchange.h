// The cyclic exchange of one device: once per cycle the exchange thread packs the channels'
// outgoing blocks into one request frame, sends it through the link, waits for the reply and
// hands each reply record to its channel; the link's reception thread finds the reply frames
// in the bytes it receives. It keeps the link health counters and fires the device
// notification on link trouble.
//
// Threads: Run is the exchange thread's body; ReceiveEntry runs on the link's reception
// thread; everything else on caller threads. The channel table, the sequence number and the
// walk position are used under the device's channel lock; the receive buffer under its own
// lock, which is never held while a caller's callback runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "CKelChannelTable.h"
#include "CKelEvent.h"
#include "CKelFrameBuilder.h"
#include "CKelLock.h"
#include "CKelNotification.h"
#include "CKelReceiveBuffer.h"
#include "KelDll.h"

class CKelBaseTransportProvider;

class CKelFrameExchange {
public:
    static constexpr uint32_t kDiscardSlots = 256;

    // `stop` is the exchange thread's stop flag; the other three are the device's.
    CKelFrameExchange(const std::atomic<bool>& stop, CKelChannelTable& channels,
                      CKelLock& channelLock, CKelNotification& deviceNotification);

    // The link the frames go through; set before the receive entry is installed.
    void BindProvider(CKelBaseTransportProvider* provider) { m_provider = provider; }
    // The bound link's unique id for trace lines, or null.
    const char* TraceId() const;
    // The wake event and the reply event, not signalled; false if either cannot be had.
    bool CreateEvents();
    void CloseEvents();
    // Makes a waiting exchange thread look at its stop flag.
    void Wake() { m_wakeEvent.Set(); }
    // After a caller's change to the channels, under the channel lock: an exchange that sleeps
    // because no channel had a block to send (SndPeriod 0) looks at them again.
    void ChannelsChanged();

    // Before the exchange thread starts: sizes the frame buffers from the link, takes the
    // timing and clears the counters.
    KEL_STATUS Prepare(uint32_t sndPeriod, uint32_t disconnectTimeout, uint32_t retryCount,
                       uint32_t responseTimeout);
    // The exchange thread's body; returns soon after the stop flag is raised and Wake called.
    void Run();
    // The next frame carries the first sequence number again and the walk starts at the lowest
    // channel number. Under the channel lock.
    void Restart();

    void ReadState(uint32_t* lastMsgReceived, uint32_t* sndErrorCounter,
                   uint32_t* rcvErrorCounter, uint32_t* cmdDiscarded, uint32_t* cmdDiscardedArray,
                   uint32_t flags);

    // True on the exchange thread and on the reception thread while it hands this exchange
    // received bytes: the threads on which the caller's callbacks run.
    bool OnOwnThread() const;

    // The receive callback to install on the link, with this exchange as its context.
    static void ReceiveEntry(const uint8_t* data, int32_t length, void* context);

private:
    void WaitForCycle(uint32_t& nextCycle);
    void AwaitChannelChange();
    uint32_t BuildFrame();
    void Transmit(uint32_t frameLength);
    bool AwaitReply();
    bool ProcessReply();
    void DispatchRecords(const uint8_t* frame, uint32_t frameLength);
    void CountDiscarded(uint32_t channelByte, bool haveChannelByte);
    void FireDeviceNotification();
    void OnReceive(const uint8_t* data, uint32_t length);
    void TraceRejected(uint32_t count) const;
    bool Stopping() const { return m_stop.load(std::memory_order_acquire); }

    const std::atomic<bool>& m_stop;
    CKelChannelTable& m_channels;
    CKelLock& m_channelLock;
    CKelNotification& m_deviceNotification;
    CKelBaseTransportProvider* m_provider = nullptr;

    // Set while a cycle at SndPeriod 0 looks for blocks and, finding none, sleeps.
    std::atomic<bool> m_idle{false};
    uint16_t m_sequence = 0;
    uint32_t m_startChannel = 0;  // where the next frame's walk begins
    CKelEvent m_wakeEvent;
    CKelEvent m_replyEvent;
    uint32_t m_sendPeriod = 0;
    uint32_t m_disconnectTimeout = 0;
    uint32_t m_responseTimeout = 0;
    uint8_t m_retryCount = 0;
    std::unique_ptr<uint8_t[]> m_sendBuffer;
    uint32_t m_sendBufferSize = 0;
    CKelFrameBuilder m_builder;
    CKelReceiveBuffer m_receive;

    std::atomic<uint32_t> m_lastReplyTime{0};
    std::atomic<uint32_t> m_sendFailureCount{0};
    std::atomic<uint32_t> m_replyMismatchCount{0};
    std::atomic<uint32_t> m_discardedRecordCount{0};
    std::atomic<uint32_t> m_discardedByChannel[kDiscardSlots] = {};
};
