/*
 * Runs one device: it counts opens, keeps channels by number and starts and stops the device's
 * thread and its link's reception. A provider is bound first, then Open prepares the events and
 * the receive path, and Start begins the exchange. Set-up and access calls change the channel
 * table under the channel lock and then tell the frame exchange, which works on the same table and
 * lock. A command posts its request under that lock, waits without it and takes it again to clean
 * up. The last close deletes the object.
 */
#include "CKelDevice.h"

#include <new>

#include "CKelBaseObjMap.h"
#include "CKelBaseTransportProvider.h"
#include "CKelCommandChannel.h"
#include "CKelDynamicChannel.h"
#include "CKelExtendedDynamicChannel.h"
#include "KelClock.h"
#include "KelFrame.h"
#include "CKelStaticChannel.h"

namespace {

// Set-up, access and command calls keep only this part of an opCode as the channel number: 0x134
// means channel 0x34.
constexpr uint32_t kLowByte = 0xFF;

// Lets AccessChannel take several channel types as one mask; a type must be below 32 for the shift
// to be defined.
constexpr uint32_t KindBit(uint32_t type) { return 1u << type; }

// Ties each channel class to the type its objects report. FindOrMake relies on it for its
// downcast, so a new channel class needs its own specialisation here.
template <typename TChannel>
constexpr uint32_t kChannelType = 0;
template <>
constexpr uint32_t kChannelType<CKelStaticChannel> = KEL_CHANNEL_STATIC;
template <>
constexpr uint32_t kChannelType<CKelDynamicChannel> = KEL_CHANNEL_DYNAMIC;
template <>
constexpr uint32_t kChannelType<CKelExtendedDynamicChannel> = KEL_CHANNEL_EXTENDED_DYNAMIC;
template <>
constexpr uint32_t kChannelType<CKelCommandChannel> = KEL_CHANNEL_COMMAND;

// Trace text for SetupChannel only. Command channels are made by PostCommand, which does not use
// it.
template <typename TChannel>
constexpr const char* kChannelKind = "";
template <>
constexpr const char* kChannelKind<CKelStaticChannel> = "static";
template <>
constexpr const char* kChannelKind<CKelDynamicChannel> = "dynamic";
template <>
constexpr const char* kChannelKind<CKelExtendedDynamicChannel> = "extended dynamic";

// Milliseconds with three decimals since `startNs`, for trace lines.
double MsSince(uint64_t startNs)
{
    // Subtracted as integers before the conversion, so a large clock value costs no precision:
    // 1234567 ns gives 1.234567, traced as 1.235.
    return static_cast<double>(KelMonotonicNs() - startNs) / 1e6;
}

}  // namespace

// The exchange is handed the device's own table, lock and notification, not copies, so both sides
// see the same channels.
CKelDevice::CKelDevice(CKelBaseObjMap& handles)
    : m_handles(handles), m_exchange(StopFlag(), m_channels, m_channelLock, m_deviceNotification)
{
    m_objectType = KEL_OBJECT_TYPE_DEVICE;
}

CKelDevice::~CKelDevice()
{
    m_objectType = 0;
    // The thread ends first, while the provider, the events and the channels it may use still
    // exist. The base's Stop is named because the device's own Stop refuses to run on that thread.
    CThreadBase::Stop();
    // The receive path signals the reply event: it is detached (and has returned) before the
    // events are closed, so it never signals a descriptor that is closed or already reused.
    if (m_provider != nullptr) {
        m_provider->SetReceiveCallback(nullptr, nullptr);
        // A closed device leaves no reception thread behind on its link.
        m_provider->StopReception();
        m_provider->SetInUse(false);
    }
    m_exchange.CloseEvents();
    // The guard is a local, so it lets go of the lock at the end of this body, before the lock
    // itself is destroyed as a member.
    CKelLockGuard guard(m_channelLock);
    m_channels.RemoveAll();
}

// Gives back one open and reports success whether or not others remain. The object may be gone
// after Close, so nothing of it is touched afterwards.
KEL_STATUS CKelDevice::Release(uint32_t)
{
    Close();
    return KEL_STATUS_SUCCESS;
}

// Must come before Open, which refuses to work without a provider. A null provider is accepted and
// leaves the device unbound.
void CKelDevice::BindProvider(CKelBaseTransportProvider* provider)
{
    m_provider = provider;
    m_exchange.BindProvider(provider);
    if (provider != nullptr)
        provider->SetInUse(true);
}

// Only the first open sets up the events and the link; later ones just raise the count. If that
// first open fails after a provider was found, the device deletes itself and the caller's pointer
// is dead. Without a provider it stays alive.
KEL_STATUS CKelDevice::Open()
{
    if (m_provider == nullptr)
        return KEL_STATUS_NOT_INITIALIZED;
    if (m_openCount > 0) {
        ++m_openCount;
        KEL_TRACE(EKelTraceLevel::Info, TraceId(), "open: %u opens", m_openCount);
        return KEL_STATUS_SUCCESS;
    }
    // Counted before the attempt, so that the Close on failure takes the count from 1 to 0 and
    // destroys the device.
    ++m_openCount;
    // The events exist before the receive path can signal them.
    KEL_STATUS status =
        m_exchange.CreateEvents() ? m_provider->Open() : KEL_STATUS_NO_RESOURCES;
    if (status == KEL_STATUS_SUCCESS)
        status = m_provider->SetReceiveCallback(&CKelFrameExchange::ReceiveEntry, &m_exchange);
    KEL_TRACE(EKelTraceLevel::Info, TraceId(), "open: status 0x%08X", status);
    // May delete this object; the status returned below is a local and outlives it.
    if (status != KEL_STATUS_SUCCESS)
        Close();
    return status;
}

// Returns true when the device has been deleted, after which the caller must not touch it. With
// two opens the first call returns false and the second true. A device never opened is destroyed
// at once.
bool CKelDevice::Close()
{
    if (m_openCount > 0)
        --m_openCount;
    KEL_TRACE(EKelTraceLevel::Info, TraceId(), "close: %u opens remain", m_openCount);
    if (m_openCount > 0)
        return false;
    Destroy();
    return true;
}

KEL_STATUS CKelDevice::CloseOpen()
{
    // A callback cannot wait for the end of the thread it runs on.
    if (OnOwnThread())
        return KEL_STATUS_FUNCTION_NOT_ALLOWED;
    // A failure here means that other opens still hold the device, which goes on working.
    return Close() ? KEL_STATUS_SUCCESS : KEL_STATUS_FAILED;
}

void CKelDevice::Destroy()
{
    // The handle map forgets the device before it is deleted, so no lookup there can return a dead
    // object.
    m_handles.RemoveValue(this);
    delete this;
}

KEL_STATUS CKelDevice::Init()
{
    // One hold of the lock covers the restart and the removal, so no set-up call can slip a
    // channel in between. When a channel's callback calls this, the table keeps the removed
    // channels alive until the dispatch ends.
    CKelLockGuard guard(m_channelLock);
    m_exchange.Restart();
    m_channels.RemoveAll();
    KEL_TRACE(EKelTraceLevel::Debug, TraceId(), "init: every channel removed");
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelDevice::Start(uint32_t sndPeriod, uint32_t disconnectTimeout, uint32_t retryCount,
                             uint32_t responseTimeout)
{
    const KEL_STATUS status = StartExchange(sndPeriod, disconnectTimeout, retryCount,
                                            responseTimeout);
    KEL_TRACE(EKelTraceLevel::Info, TraceId(),
              "start: SndPeriod %u DisconnectTimeout %u RetryCount %u ResponseTimeout %u: "
              "status 0x%08X",
              sndPeriod, disconnectTimeout, retryCount, responseTimeout, status);
    return status;
}

// Checks come first, so a refused call changes nothing. Then the exchange is prepared, reception
// is started and the thread comes last, so that it finds both ready.
KEL_STATUS CKelDevice::StartExchange(uint32_t sndPeriod, uint32_t disconnectTimeout,
                                     uint32_t retryCount, uint32_t responseTimeout)
{
    // Asked first: a callback must not read the thread object, which its starter may still be
    // writing.
    if (OnOwnThread() || IsRunning())
        return KEL_STATUS_FUNCTION_NOT_ALLOWED;
    // A timeout equal to the period is accepted: with a period of 10, 10 passes and 9 is refused.
    // The retry count may be 0 to 255.
    if (disconnectTimeout < sndPeriod || retryCount > 255)
        return KEL_STATUS_INVALID_PARAMS;
    KEL_STATUS status =
        m_exchange.Prepare(sndPeriod, disconnectTimeout, retryCount, responseTimeout);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    status = m_provider->StartReception();
    if (status != KEL_STATUS_SUCCESS)
        return status;
    return CThreadBase::Start() ? KEL_STATUS_SUCCESS : KEL_STATUS_NO_RESOURCES;
}

KEL_STATUS CKelDevice::Stop()
{
    // A callback cannot wait for the end of the thread it runs on.
    if (OnOwnThread())
        return KEL_STATUS_FUNCTION_NOT_ALLOWED;
    // The thread has ended before reception stops beneath it. The open count and the channel table
    // are not touched here.
    CThreadBase::Stop();
    if (m_provider != nullptr)
        m_provider->StopReception();
    KEL_TRACE(EKelTraceLevel::Info, TraceId(), "stop");
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelDevice::GetState(uint32_t* lastMsgReceived, uint32_t* sndErrorCounter,
                                uint32_t* rcvErrorCounter, uint32_t* cmdDiscarded,
                                uint32_t* cmdDiscardedArray, uint32_t flags)
{
    m_exchange.ReadState(lastMsgReceived, sndErrorCounter, rcvErrorCounter, cmdDiscarded,
                         cmdDiscardedArray, flags);
    return KEL_STATUS_SUCCESS;
}

// The caller must hold the channel lock for as long as it uses the result, which may lie inside a
// channel that another call could remove. The opCode is looked up whole, not cut to its low byte,
// so 0x134 does not find channel 0x34. A channel takes precedence over the device's own
// notification.
CKelNotification* CKelDevice::NotificationFor(uint32_t opCode)
{
    if (CKelBaseChannel* channel = m_channels.Lookup(opCode))
        return &channel->Notification();
    return opCode == KEL_OPCODE_DEVICE ? &m_deviceNotification : nullptr;
}

// This and the two setters below need the channel to exist, so they come after its set-up. Setting
// the number up later as another kind makes a new channel, and what was registered on the old one
// is lost with it.
KEL_STATUS CKelDevice::SetNotificationEvent(uint32_t opCode, KEL_EVENT event)
{
    CKelLockGuard guard(m_channelLock);
    CKelNotification* notification = NotificationFor(opCode);
    return notification != nullptr ? notification->SetEvent(event) : KEL_STATUS_INVALID_PARAMS;
}

KEL_STATUS CKelDevice::SetNotificationCallback(uint32_t opCode, KEL_CALLBACK callback,
                                               uintptr_t userData)
{
    CKelLockGuard guard(m_channelLock);
    CKelNotification* notification = NotificationFor(opCode);
    return notification != nullptr ? notification->SetCallback(callback, userData)
                                   : KEL_STATUS_INVALID_PARAMS;
}

KEL_STATUS CKelDevice::SetNotificationMessage(uint32_t opCode, KEL_HWND window, uint32_t msgCode,
                                              uintptr_t wParam, uintptr_t lParam)
{
    CKelLockGuard guard(m_channelLock);
    CKelNotification* notification = NotificationFor(opCode);
    return notification != nullptr ? notification->SetMessage(window, msgCode, wParam, lParam)
                                   : KEL_STATUS_INVALID_PARAMS;
}

// Tells whether a block, with one frame header and one record header, fits the largest frame the
// provider can send. Without a provider or its frame sizes, nothing fits.
bool CKelDevice::FitsEmptyFrame(uint32_t blockSize) const
{
    uint32_t maxSend = 0;
    uint32_t maxReceive = 0;
    if (m_provider == nullptr || m_provider->GetFrameSizes(maxSend, maxReceive) != KEL_STATUS_SUCCESS)
        return false;
    // Summed in 64 bits, because a blockSize of 4294967295 plus the headers would wrap to a small
    // number in 32 bits and seem to fit.
    return uint64_t{KelFrame::kHeaderSize} + KelFrame::kRecordHeaderSize + blockSize <=
           KelFrame::FrameCapacity(maxSend);
}

// Returns the channel already at the number if it has the wanted kind, so it keeps its identity
// across set-ups. A channel of another kind is removed first and is not restored if making the new
// one fails. Runs under the channel lock.
template <typename TChannel>
KEL_STATUS CKelDevice::FindOrMake(uint32_t number, TChannel*& channel)
{
    if (CKelBaseChannel* existing = m_channels.Lookup(number)) {
        if (existing->Type() == kChannelType<TChannel>) {
            channel = static_cast<TChannel*>(existing);
            return KEL_STATUS_SUCCESS;
        }
        m_channels.Remove(number);
    }
    channel = new (std::nothrow) TChannel(number);
    if (channel == nullptr)
        return KEL_STATUS_NO_RESOURCES;
    // The number is free at this point, so a refusal means that memory ran out. The table has then
    // not taken the channel over, and it is deleted here.
    if (!m_channels.Add(number, channel)) {
        delete channel;
        channel = nullptr;
        return KEL_STATUS_FAILED;
    }
    return KEL_STATUS_SUCCESS;
}

// Shared path of the three set-up calls: find or make the channel, then either remove it or
// configure it.
template <typename TChannel, typename Configure>
KEL_STATUS CKelDevice::SetupChannel(uint32_t opCode, bool remove, uint32_t sndBufferSize,
                                    Configure configure)
{
    CKelLockGuard guard(m_channelLock);
    const uint32_t number = opCode & kLowByte;
    TChannel* channel = nullptr;
    KEL_STATUS status = FindOrMake(number, channel);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    // Removal works whatever stood at the number: another kind was replaced just above, and for a
    // free number a channel was made only to be dropped here. Removing a missing channel therefore
    // succeeds.
    if (remove) {
        m_channels.Remove(number);
        KEL_TRACE(EKelTraceLevel::Debug, TraceId(), "channel 0x%02X removed", number);
        return KEL_STATUS_SUCCESS;
    }
    // A block that cannot fit an empty frame would stop every later frame at this channel.
    status = FitsEmptyFrame(sndBufferSize) ? configure(*channel) : KEL_STATUS_INVALID_PARAMS;
    KEL_TRACE(EKelTraceLevel::Debug, TraceId(),
              "channel 0x%02X set up as %s, send block %u bytes: status 0x%08X", number,
              kChannelKind<TChannel>, sndBufferSize, status);
    // A failed set-up leaves the number free even if a working channel of the same kind was there
    // before. The caller has to set it up again, not fall back on the old settings.
    if (status != KEL_STATUS_SUCCESS)
        m_channels.Remove(number);
    else
        m_exchange.ChannelsChanged();
    return status;
}

KEL_STATUS CKelDevice::SetupStaticChannel(uint32_t opCode, uint32_t sndBufferSize,
                                          const void* sndBuffer, uint32_t rcvBufferSize)
{
    // A missing send block or a receive size of 0 asks for removal; the dynamic kinds go by the
    // send block alone.
    return SetupChannel<CKelStaticChannel>(
        opCode, sndBuffer == nullptr || rcvBufferSize == 0, sndBufferSize,
        [&](CKelStaticChannel& channel) {
            return channel.Setup(sndBufferSize, sndBuffer, rcvBufferSize);
        });
}

KEL_STATUS CKelDevice::SetupDynamicChannel(uint32_t opCode, uint32_t sndBufferSize,
                                           const void* sndBuffer)
{
    return SetupChannel<CKelDynamicChannel>(
        opCode, sndBuffer == nullptr, sndBufferSize,
        [&](CKelDynamicChannel& channel) { return channel.Setup(sndBufferSize, sndBuffer); });
}

KEL_STATUS CKelDevice::SetupExtendedDynamicChannel(uint32_t opCode, uint32_t numberOfSubChannels,
                                                   uint32_t sndBufferSize, const void* sndBuffer)
{
    return SetupChannel<CKelExtendedDynamicChannel>(
        opCode, sndBuffer == nullptr, sndBufferSize, [&](CKelExtendedDynamicChannel& channel) {
            return channel.Setup(numberOfSubChannels, sndBufferSize, sndBuffer);
        });
}

// Finds a channel and runs one operation on it under the lock. The mask in kinds is what makes the
// downcasts in the callers' lambdas valid, so a mask and its cast must be changed together.
template <typename Access>
KEL_STATUS CKelDevice::AccessChannel(uint32_t opCode, uint32_t kinds, Access access)
{
    CKelLockGuard guard(m_channelLock);
    CKelBaseChannel* channel = m_channels.Lookup(opCode & kLowByte);
    if (channel == nullptr)
        return KEL_STATUS_INVALID_PARAMS;
    if ((KindBit(channel->Type()) & kinds) == 0)
        return KEL_STATUS_INVALID_CHANNEL_TYPE;
    const KEL_STATUS status = access(*channel);
    // Attaching a buffer or refreshing a block may give the channel something to send.
    m_exchange.ChannelsChanged();
    return status;
}

KEL_STATUS CKelDevice::AttachBuffer(uint32_t opCode, uint32_t bufferSize, void* buffer)
{
    return AccessChannel(opCode, KindBit(KEL_CHANNEL_DYNAMIC), [&](CKelBaseChannel& channel) {
        return static_cast<CKelDynamicChannel&>(channel).AttachBuffer(bufferSize, buffer);
    });
}

KEL_STATUS CKelDevice::DetachBuffer(uint32_t opCode, void* buffer)
{
    return AccessChannel(opCode, KindBit(KEL_CHANNEL_DYNAMIC), [&](CKelBaseChannel& channel) {
        return static_cast<CKelDynamicChannel&>(channel).DetachBuffer(buffer);
    });
}

KEL_STATUS CKelDevice::AttachSubChannelBuffer(uint32_t opCode, uint32_t subChannel,
                                              uint32_t bufferSize, void* buffer)
{
    return AccessChannel(
        opCode, KindBit(KEL_CHANNEL_EXTENDED_DYNAMIC), [&](CKelBaseChannel& channel) {
            return static_cast<CKelExtendedDynamicChannel&>(channel).AttachSubChannelBuffer(
                subChannel, bufferSize, buffer);
        });
}

KEL_STATUS CKelDevice::DetachSubChannelBuffers(uint32_t opCode)
{
    return AccessChannel(opCode, KindBit(KEL_CHANNEL_EXTENDED_DYNAMIC),
                         [](CKelBaseChannel& channel) {
                             return static_cast<CKelExtendedDynamicChannel&>(channel)
                                 .DetachSubChannelBuffers();
                         });
}

KEL_STATUS CKelDevice::RefreshChannel(uint32_t opCode)
{
    return AccessChannel(opCode, KindBit(KEL_CHANNEL_STATIC),
                         [](CKelBaseChannel& channel) { return channel.Refresh(); });
}

KEL_STATUS CKelDevice::GetPosition(uint32_t opCode, uint32_t* position)
{
    // position must not be null. It is left unwritten when the channel is missing or of a kind
    // without a position.
    return AccessChannel(opCode,
                         KindBit(KEL_CHANNEL_DYNAMIC) | KindBit(KEL_CHANNEL_EXTENDED_DYNAMIC),
                         [&](CKelBaseChannel& channel) { return channel.GetPosition(*position); });
}

KEL_STATUS CKelDevice::ReadStatic(uint32_t opCode, uint32_t bufferSize, void* buffer,
                                  uint32_t* dataCount)
{
    *dataCount = 0;
    // The count was zeroed beforehand, so a refused read reports 0 bytes and not a stale number.
    return AccessChannel(opCode, KindBit(KEL_CHANNEL_STATIC), [&](CKelBaseChannel& channel) {
        return channel.Read(bufferSize, buffer, *dataCount);
    });
}

// Sends one request and blocks until its response, the timeout or a failure. The channel lock is
// free during the wait, as the response has to be stored under it. FinishCommand runs on failure
// too, so the table keeps no command channel pointing at the caller's buffers.
KEL_STATUS CKelDevice::WriteCommand(uint32_t opCode, uint32_t sndBufferSize, const void* sndBuffer,
                                    uint32_t rcvBufferSize, void* rcvBuffer,
                                    uint32_t* bytesReceived, uint32_t timeout)
{
    // The response would come through the thread the callback runs on: it could never arrive.
    if (OnOwnThread()) {
        *bytesReceived = 0;
        return KEL_STATUS_FUNCTION_NOT_ALLOWED;
    }
    const uint32_t number = opCode & kLowByte;
    const uint64_t began = KelMonotonicNs();
    KEL_TRACE(EKelTraceLevel::Debug, TraceId(),
              "command 0x%02X start: %u bytes, room for %u, timeout %u ms", number, sndBufferSize,
              rcvBufferSize, timeout);
    // The event outlives the channel's use of it: FinishCommand takes it off the channel first.
    CKelEvent event;
    KEL_STATUS result =
        PostCommand(number, event, sndBufferSize, sndBuffer, rcvBufferSize, rcvBuffer);
    // Without a request PostCommand succeeds but creates no event, so there is nothing to wait for
    // and the call just clears the number.
    if (result == KEL_STATUS_SUCCESS && event.IsValid())
        result = AwaitResponse(event, timeout);
    *bytesReceived = FinishCommand(number, event.IsValid(), result);
    KEL_TRACE(EKelTraceLevel::Debug, TraceId(),
              "command 0x%02X end: status 0x%08X, %u bytes received, %.3f ms", number, result,
              *bytesReceived, MsSince(began));
    return result;
}

// Makes the command channel and hands it the request in one hold of the channel lock, so that
// another call on the number waits its turn instead of finding a half-made command.
KEL_STATUS CKelDevice::PostCommand(uint32_t number, CKelEvent& event, uint32_t sndBufferSize,
                                   const void* sndBuffer, uint32_t rcvBufferSize, void* rcvBuffer)
{
    CKelLockGuard guard(m_channelLock);
    CKelCommandChannel* channel = nullptr;
    KEL_STATUS status = FindOrMake(number, channel);
    // Returns before the event is created; the channel made above is left for FinishCommand to
    // remove.
    if (status != KEL_STATUS_SUCCESS || sndBuffer == nullptr)
        return status;
    if (!event.Create())
        return KEL_STATUS_NO_RESOURCES;
    channel->Notification().SetEvent(event.NativeHandle());
    status = FitsEmptyFrame(sndBufferSize)
                 ? channel->Setup(sndBufferSize, sndBuffer, rcvBufferSize, rcvBuffer)
                 : KEL_STATUS_INVALID_PARAMS;
    if (status != KEL_STATUS_SUCCESS)
        m_channels.Remove(number);
    else
        m_exchange.ChannelsChanged();
    return status;
}

// Turns the wait's outcome into a status: a timeout means no data yet, and anything but the event
// or a timeout is a failure.
KEL_STATUS CKelDevice::AwaitResponse(CKelEvent& event, uint32_t timeout)
{
    switch (event.Wait(timeout)) {
    case EKelWait::First:
        return KEL_STATUS_SUCCESS;
    case EKelWait::Timeout:
        return KEL_STATUS_NO_DATA_AVAILABLE;
    default:
        return KEL_STATUS_FAILED;
    }
}

// Takes the lock again after the wait. Meanwhile Init may have removed the channel or a set-up
// call may have put another kind there; either way no length is reported and result stays as it
// was.
uint32_t CKelDevice::FinishCommand(uint32_t number, bool eventSet, KEL_STATUS& result)
{
    CKelLockGuard guard(m_channelLock);
    CKelBaseChannel* channel = m_channels.Lookup(number);
    if (channel == nullptr)
        return 0;
    if (channel->Type() != KEL_CHANNEL_COMMAND) {
        m_channels.Remove(number);
        return 0;
    }
    // Read before the removal below, which may destroy the channel.
    const uint32_t received = channel->ReceivedLength();
    if (eventSet) {
        const KEL_STATUS cleared = channel->Notification().SetEvent(0);
        // An earlier failure or timeout is kept; only a success can be replaced by a failure to
        // take the event off.
        if (result == KEL_STATUS_SUCCESS)
            result = cleared;
    }
    m_channels.Remove(number);
    return received;
}
