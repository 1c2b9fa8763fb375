// The cyclic exchange of a device: the exchange thread builds one request frame per cycle from
// the channels' outgoing blocks, sends it, waits for the reply and hands each reply record to its
// channel; the link's reception thread finds the reply frames in the bytes it receives.
#include <algorithm>
#include <thread>

#include "CKelBaseTransportProvider.h"
#include "CKelDevice.h"
#include "CKelFrame.h"
#include "KelClock.h"

using namespace KelFrame;

namespace {

constexpr uint64_t kMinReplySpinNs = 20'000;

}  // namespace

void CKelDevice::Wake()
{
    m_wakeEvent.Set();
}

void CKelDevice::Run()
{
    // Cycles of a millisecond need waits that end within microseconds of their deadline.
    KelUseFineTimers();
    uint32_t nextCycle = KelGetTickCount();
    while (!StopRequested()) {
        WaitForCycle(nextCycle);
        const uint32_t frameLength = BuildFrame();
        if (frameLength > 0)
            Transmit(frameLength);
    }
}

void CKelDevice::WaitForCycle(uint32_t& nextCycle)
{
    uint32_t cycleStart = KelGetTickCount();
    if (KelTickDiff(nextCycle, cycleStart) > 0) {
        // Wait for the millisecond boundary itself, not a rounded number of milliseconds.
        m_wakeEvent.WaitUntil(KelTickToMonotonicNs(nextCycle));
        cycleStart = nextCycle;
    }
    nextCycle = cycleStart + m_sendPeriod;
}

uint32_t CKelDevice::BuildFrame()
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

void CKelDevice::Transmit(uint32_t frameLength)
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
            std::lock_guard<std::mutex> guard(m_receive.Lock());
            m_receive.Expect(recordCount, m_sequence, tryByte, tryIndex == 0);
            if (tryIndex == 0)
                m_replyEvent.TryReset();
        }
        uint32_t sent = 0;
        if (m_provider->Send(frame, static_cast<int32_t>(frameLength), 0, &sent) !=
            KEL_STATUS_SUCCESS) {
            ++m_sendFailureCount;
            FireDeviceNotification();
            continue;
        }
        if (StopRequested() || AwaitReply())
            return;
    }
}

bool CKelDevice::SpinForReply(uint64_t sentNs)
{
    while (KelMonotonicNs() - sentNs < m_replySpinNs) {
        if (m_replyEvent.TryReset())
            return true;
        std::this_thread::yield();
    }
    return false;
}

void CKelDevice::LearnRoundTrip(uint64_t roundTripNs, bool awake)
{
    if (awake)
        m_replySpinNs = std::clamp(2 * roundTripNs, kMinReplySpinNs, kMaxReplySpinNs);
    else  // a reply waited for asleep took longer, or the link is slow: then stay asleep
        m_replySpinNs = roundTripNs <= 2 * kMaxReplySpinNs ? kMaxReplySpinNs : 0;
}

bool CKelDevice::AwaitReply()
{
    const uint64_t sentNs = KelMonotonicNs();
    const uint32_t deadline = KelGetTickCount() + m_responseTimeout;
    const uint64_t deadlineNs = KelTickToMonotonicNs(deadline);
    bool replied = SpinForReply(sentNs);
    const bool awake = replied;
    while (!StopRequested()) {
        const EKelWait woken =
            replied ? EKelWait::First : CKelEvent::WaitTwoUntil(m_replyEvent, m_wakeEvent, deadlineNs);
        replied = false;
        switch (woken) {
        case EKelWait::First:
            if (ProcessReply()) {
                LearnRoundTrip(KelMonotonicNs() - sentNs, awake);
                return true;
            }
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

bool CKelDevice::ProcessReply()
{
    std::lock_guard<std::mutex> guard(m_receive.Lock());
    if (!m_receive.FrameReady())
        return false;
    const uint8_t* frame = m_receive.Data();
    if (GetBe16(frame + kOffSequence) != m_sequence) {
        m_receive.Discard();
        ++m_replyMismatchCount;
        FireDeviceNotification();
        return false;
    }
    m_lastReplyTime = KelGetTickCount();
    DispatchRecords(frame, GetBe16(frame + kOffTotalLength));
    m_receive.Discard();
    return true;
}

void CKelDevice::DispatchRecords(const uint8_t* frame, uint32_t frameLength)
{
    CKelLockGuard guard(m_channelLock);
    const uint32_t count = frame[kOffRecordCount];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t headerAt = kHeaderSize + kRecordHeaderSize * i;
        if (headerAt + kRecordHeaderSize > frameLength) {
            CountDiscarded(0, false);
            continue;
        }
        const uint8_t* header = frame + headerAt;
        const uint8_t channelByte = header[kRecOffChannel];
        const uint32_t length = GetBe16(header + kRecOffLength);
        const uint32_t offset = GetBe16(header + kRecOffOffset);
        CKelBaseChannel* channel = m_channels.Lookup(channelByte & 0x7Fu);
        // A payload reaching beyond the frame never reaches a channel.
        if (channel == nullptr || offset + length > frameLength) {
            CountDiscarded(channelByte, true);
            continue;
        }
        channel->OnRecord(frame + offset, length);
    }
}

void CKelDevice::CountDiscarded(uint32_t channelByte, bool haveChannelByte)
{
    ++m_discardedRecordCount;
    if (haveChannelByte)
        ++m_discardedByChannel[channelByte];
    FireDeviceNotification();
}

void CKelDevice::FireDeviceNotification()
{
    CKelLockGuard guard(m_channelLock);
    m_deviceNotification.Fire();
}

void CKelDevice::ReceiveEntry(const uint8_t* data, int32_t length, void* context)
{
    if (context != nullptr && data != nullptr && length > 0)
        static_cast<CKelDevice*>(context)->OnReceive(data, static_cast<uint32_t>(length));
}

void CKelDevice::OnReceive(const uint8_t* data, uint32_t length)
{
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
