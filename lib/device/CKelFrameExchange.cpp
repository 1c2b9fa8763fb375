#include "CKelFrameExchange.h"

#include <new>

#include "CKelBaseTransportProvider.h"
#include "KelFrame.h"
#include "KelClock.h"
#include "KelTrace.h"
#include "KelTraceFrame.h"

using namespace KelFrame;

namespace {

// The exchange whose callbacks this thread runs now, if any.
thread_local const CKelFrameExchange* t_serving = nullptr;

// Marks the current thread as running an exchange's callbacks for its own lifetime.
class CServing {
public:
    explicit CServing(const CKelFrameExchange* exchange) : m_previous(t_serving)
    {
        t_serving = exchange;
    }
    ~CServing() { t_serving = m_previous; }
    CServing(const CServing&) = delete;
    CServing& operator=(const CServing&) = delete;

private:
    const CKelFrameExchange* m_previous;
};

// The counter's value; cleared in the same step when asked, so no increment is lost.
uint32_t Take(std::atomic<uint32_t>& counter, bool clear)
{
    return clear ? counter.exchange(0) : counter.load();
}

}  // namespace

CKelFrameExchange::CKelFrameExchange(const std::atomic<bool>& stop, CKelChannelTable& channels,
                                     CKelLock& channelLock, CKelNotification& deviceNotification)
    : m_stop(stop),
      m_channels(channels),
      m_channelLock(channelLock),
      m_deviceNotification(deviceNotification)
{
}

bool CKelFrameExchange::CreateEvents()
{
    return m_wakeEvent.Create() && m_replyEvent.Create();
}

void CKelFrameExchange::CloseEvents()
{
    m_replyEvent.Close();
    m_wakeEvent.Close();
}

KEL_STATUS CKelFrameExchange::Prepare(uint32_t sndPeriod, uint32_t disconnectTimeout,
                                      uint32_t retryCount, uint32_t responseTimeout)
{
    if (m_provider == nullptr)
        return KEL_STATUS_NOT_INITIALIZED;
    uint32_t maxSend = 0;
    uint32_t maxReceive = 0;
    const KEL_STATUS status = m_provider->GetFrameSizes(maxSend, maxReceive);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    m_sendBuffer.reset(new (std::nothrow) uint8_t[maxSend == 0 ? 1 : maxSend]);
    m_sendBufferSize = m_sendBuffer ? maxSend : 0;
    if (!m_sendBuffer || !m_receive.Allocate(maxReceive))
        return KEL_STATUS_NO_RESOURCES;
    m_sendPeriod = sndPeriod;
    m_disconnectTimeout = disconnectTimeout;
    m_retryCount = static_cast<uint8_t>(retryCount);
    m_responseTimeout = responseTimeout;
    m_lastReplyTime = KelGetTickCount();
    m_sendFailureCount = 0;
    m_replyMismatchCount = 0;
    m_discardedRecordCount = 0;
    for (auto& counter : m_discardedByChannel)
        counter = 0;
    return KEL_STATUS_SUCCESS;
}

void CKelFrameExchange::Restart()
{
    m_sequence = 1;
    m_startChannel = 0;
}

void CKelFrameExchange::ReadState(uint32_t* lastMsgReceived, uint32_t* sndErrorCounter,
                                  uint32_t* rcvErrorCounter, uint32_t* cmdDiscarded,
                                  uint32_t* cmdDiscardedArray, uint32_t flags)
{
    const bool clearLink = (flags & 0x01u) != 0;
    const bool clearDiscarded = (flags & 0x10u) != 0;
    *lastMsgReceived = KelGetTickCount() - m_lastReplyTime.load();
    *sndErrorCounter = Take(m_sendFailureCount, clearLink);
    *rcvErrorCounter = Take(m_replyMismatchCount, clearLink);
    *cmdDiscarded = Take(m_discardedRecordCount, clearDiscarded);
    for (uint32_t i = 0; i < kDiscardSlots; ++i)
        cmdDiscardedArray[i] = Take(m_discardedByChannel[i], clearDiscarded);
}

bool CKelFrameExchange::OnOwnThread() const
{
    return t_serving == this;
}

void CKelFrameExchange::Run()
{
    const CServing serving(this);
    // Cycles of a millisecond need waits that end within microseconds of their deadline.
    KelUseFineTimers();
    uint32_t nextCycle = KelGetTickCount();
    while (!Stopping()) {
        WaitForCycle(nextCycle);
        // Announced before the channels are looked at, so that a change made after the look
        // finds the flag and wakes this thread.
        m_idle.store(m_sendPeriod == 0);
        const uint32_t frameLength = BuildFrame();
        if (frameLength > 0) {
            m_idle.store(false);
            Transmit(frameLength);
        } else if (m_sendPeriod == 0) {
            AwaitChannelChange();
        }
    }
}

void CKelFrameExchange::AwaitChannelChange()
{
    // Without a period to wait for, a cycle with nothing to send would come round again at once
    // and keep a core busy; only a caller's change to the channels can give one a block.
    m_wakeEvent.Wait(KEL_WAIT_INFINITE);
    m_idle.store(false);
}

void CKelFrameExchange::ChannelsChanged()
{
    if (m_idle.load())
        m_wakeEvent.Set();
}

void CKelFrameExchange::WaitForCycle(uint32_t& nextCycle)
{
    uint32_t cycleStart = KelGetTickCount();
    if (KelTickDiff(nextCycle, cycleStart) > 0) {
        // Wait for the millisecond boundary itself, not a rounded number of milliseconds.
        m_wakeEvent.WaitUntil(KelTickToMonotonicNs(nextCycle));
        cycleStart = nextCycle;
    }
    nextCycle = cycleStart + m_sendPeriod;
}

uint32_t CKelFrameExchange::BuildFrame()
{
    CKelLockGuard guard(m_channelLock);
    if (m_channels.IsEmpty())
        return 0;
    m_sequence = NextSequence(m_sequence);
    m_builder.Begin(m_sendBuffer.get(), m_sendBufferSize, m_sequence);
    uint32_t number = m_startChannel;
    CKelBaseChannel* channel = nullptr;
    bool more = m_channels.GetFrom(number, channel);
    for (; more; more = m_channels.GetNext(number, channel)) {
        const uint8_t* block = nullptr;
        uint32_t length = 0;
        if (channel->GetSendBlock(block, length) != KEL_STATUS_SUCCESS)
            continue;
        if (!m_builder.Fits(length))
            break;
        m_builder.Add(static_cast<uint8_t>(number), block, length);
    }
    // The next frame begins with the channel that did not fit, or at the lowest number again.
    m_startChannel = more ? number : 0;
    // Payloads are copied while the lock keeps the channels' snapshots alive.
    return m_builder.Finish();
}

void CKelFrameExchange::Transmit(uint32_t frameLength)
{
    uint8_t* frame = m_sendBuffer.get();
    const uint8_t recordCount = m_builder.RecordCount();
    for (uint32_t tryIndex = 0; tryIndex < m_retryCount; ++tryIndex) {
        const auto tryByte = static_cast<uint8_t>(tryIndex);
        if (tryIndex > 0) {
            KEL_TRACE(EKelTraceLevel::Warn, TraceId(), "retry %u of seq %u", tryIndex,
                      m_builder.Sequence());
            m_provider->PrepareRetry(tryByte);
            frame[kOffTryIndex] = tryByte;
        }
        {
            // Replies are matched against the frame on the wire: an init on a caller thread
            // restarts the device's sequence, not that of the frame already sent. A reply event
            // left from an earlier frame finds no frame ready and is waited past.
            std::lock_guard<std::mutex> guard(m_receive.Lock());
            m_receive.Expect(recordCount, m_builder.Sequence(), tryByte, tryIndex == 0);
        }
        if (KelTraceOn(EKelTraceLevel::Wire)) [[unlikely]]
            KelTraceFrame::Trace(TraceId(), "tx", frame, frameLength);
        uint32_t sent = 0;
        const KEL_STATUS status =
            m_provider->Send(frame, static_cast<int32_t>(frameLength), 0, &sent);
        if (status != KEL_STATUS_SUCCESS) {
            KEL_TRACE(EKelTraceLevel::Error, TraceId(), "send failed: status 0x%08X, seq %u try %u",
                      status, m_builder.Sequence(), tryIndex);
            ++m_sendFailureCount;
            FireDeviceNotification();
            continue;
        }
        if (Stopping() || AwaitReply())
            return;
    }
}

bool CKelFrameExchange::AwaitReply()
{
    // Asleep until the reply, the deadline or a stop: the reception thread wakes this thread
    // once per complete reply.
    const uint32_t deadline = KelGetTickCount() + m_responseTimeout;
    const uint64_t deadlineNs = KelTickToMonotonicNs(deadline);
    while (!Stopping()) {
        switch (CKelEvent::WaitTwoUntil(m_replyEvent, m_wakeEvent, deadlineNs)) {
        case EKelWait::First:
            if (ProcessReply())
                return true;
            break;
        case EKelWait::Timeout:
            if (const uint32_t silent = KelGetTickCount() - m_lastReplyTime.load();
                silent > m_disconnectTimeout) {
                KEL_TRACE(EKelTraceLevel::Warn, TraceId(),
                          "disconnect: no accepted reply for %u ms", silent);
                FireDeviceNotification();
            }
            // The time of this transmission is used up.
            return false;
        case EKelWait::Second:
            break;
        case EKelWait::Failed:
            return false;
        }
        if (KelTickDiff(deadline, KelGetTickCount()) < 0)
            return false;
    }
    return true;
}

bool CKelFrameExchange::ProcessReply()
{
    // The reception thread leaves a ready frame alone until it is discarded, so the frame is
    // read without the receive-buffer lock: no callback of the caller's runs under it.
    if (!m_receive.FrameReady())
        return false;
    const uint8_t* frame = m_receive.Data();
    if (KelTraceOn(EKelTraceLevel::Wire)) [[unlikely]]
        KelTraceFrame::Trace(TraceId(), "rx", frame, KelGetBe16(frame + kOffTotalLength));
    const bool accepted = KelGetBe16(frame + kOffSequence) == m_builder.Sequence();
    if (accepted) {
        m_lastReplyTime = KelGetTickCount();
        DispatchRecords(frame, KelGetBe16(frame + kOffTotalLength));
    }
    {
        std::lock_guard<std::mutex> guard(m_receive.Lock());
        m_receive.Discard();
    }
    if (!accepted) {
        KEL_TRACE(EKelTraceLevel::Warn, TraceId(),
                  "reply rejected for its sequence number: seq %u, expected %u",
                  KelGetBe16(frame + kOffSequence), m_builder.Sequence());
        ++m_replyMismatchCount;
        FireDeviceNotification();
    }
    return accepted;
}

void CKelFrameExchange::DispatchRecords(const uint8_t* frame, uint32_t frameLength)
{
    CKelLockGuard guard(m_channelLock);
    const CKelChannelTable::CDispatch dispatch(m_channels);
    const uint32_t count = frame[kOffRecordCount];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t headerAt = kHeaderSize + kRecordHeaderSize * i;
        if (headerAt + kRecordHeaderSize > frameLength) {
            CountDiscarded(0, false);
            continue;
        }
        const uint8_t* header = frame + headerAt;
        const uint8_t channelByte = header[kRecOffChannel];
        const uint32_t length = KelGetBe16(header + kRecOffLength);
        const uint32_t offset = KelGetBe16(header + kRecOffOffset);
        CKelBaseChannel* channel = m_channels.Lookup(channelByte & 0x7Fu);
        // A payload reaching beyond the frame never reaches a channel.
        if (channel == nullptr || offset + length > frameLength) {
            CountDiscarded(channelByte, true);
            continue;
        }
        channel->OnRecord(frame + offset, length);
    }
}

void CKelFrameExchange::CountDiscarded(uint32_t channelByte, bool haveChannelByte)
{
    if (haveChannelByte) {
        KEL_TRACE(EKelTraceLevel::Warn, TraceId(),
                  "reply record discarded: channel byte 0x%02X names no channel or its payload "
                  "lies beyond the frame",
                  channelByte);
    } else {
        KEL_TRACE(EKelTraceLevel::Warn, TraceId(),
                  "reply record discarded: its header lies beyond the frame");
    }
    ++m_discardedRecordCount;
    if (haveChannelByte)
        ++m_discardedByChannel[channelByte];
    FireDeviceNotification();
}

void CKelFrameExchange::FireDeviceNotification()
{
    CKelLockGuard guard(m_channelLock);
    m_deviceNotification.Fire();
}

void CKelFrameExchange::ReceiveEntry(const uint8_t* data, int32_t length, void* context)
{
    if (context != nullptr && data != nullptr && length > 0)
        static_cast<CKelFrameExchange*>(context)->OnReceive(data, static_cast<uint32_t>(length));
}

void CKelFrameExchange::OnReceive(const uint8_t* data, uint32_t length)
{
    const CServing serving(this);
    CKelReceiveBuffer::SScan scan;
    {
        std::lock_guard<std::mutex> guard(m_receive.Lock());
        scan = m_receive.Append(data, length);
        if (scan.mismatches != 0) [[unlikely]]
            TraceRejected(scan.mismatches);
        if (scan.frameReady)
            m_provider->FrameReceived(m_receive.Fill());
    }
    for (uint32_t i = 0; i < scan.mismatches; ++i) {
        ++m_replyMismatchCount;
        FireDeviceNotification();
    }
    if (scan.frameReady)
        m_replyEvent.Set();
}

const char* CKelFrameExchange::TraceId() const
{
    return m_provider != nullptr ? m_provider->UniqueIdText() : nullptr;
}

void CKelFrameExchange::TraceRejected(uint32_t count) const
{
    const CKelReceiveBuffer::SReject& last = m_receive.LastReject();
    KEL_TRACE(EKelTraceLevel::Warn, TraceId(),
              "reply rejected for its %s: seq %u try %u length %u; start marks rejected: %u",
              last.reason, last.sequence, last.tryIndex, last.length, count);
}
