#include "CKelFrameExchange.h"

#include <new>

#include "CKelBaseTransportProvider.h"
#include "KelFrame.h"
#include "KelClock.h"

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
        const uint32_t frameLength = BuildFrame();
        if (frameLength > 0)
            Transmit(frameLength);
    }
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
        uint32_t sent = 0;
        if (m_provider->Send(frame, static_cast<int32_t>(frameLength), 0, &sent) !=
            KEL_STATUS_SUCCESS) {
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
            if (KelGetTickCount() - m_lastReplyTime.load() > m_disconnectTimeout)
                FireDeviceNotification();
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
    const uint8_t* frame = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_receive.Lock());
        if (!m_receive.FrameReady())
            return false;
        frame = m_receive.Data();
    }
    // The reception thread leaves a ready frame alone until it is discarded, so the frame is
    // read without the receive-buffer lock: no callback of the caller's runs under it.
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
