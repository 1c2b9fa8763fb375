#include "CKelExtendedDynamicChannel.h"

#include <algorithm>

#include "KelByteOrder.h"

namespace {

constexpr uint32_t HEADER_LENGTH = 8;
constexpr uint32_t VALUE_SIZE = 4;

}  // namespace

KEL_STATUS CKelExtendedDynamicChannel::Setup(uint32_t NumberOfSubChannels, uint32_t SndBufferSize,
                                             const void* SndBuffer)
{
    CKelLockGuard sendGuard(m_sendLock);
    CKelLockGuard receiveGuard(m_receiveLock);
    m_subChannelCount = 0;
    m_armed = false;
    for (CKelSubChannel& subChannel : m_subChannels)
        subChannel.Reset();
    const KEL_STATUS status = SetupSendBlock(SndBufferSize, SndBuffer);
    if (status == KEL_STATUS_SUCCESS)
        m_subChannelCount = static_cast<uint8_t>(NumberOfSubChannels);
    return status;
}

KEL_STATUS CKelExtendedDynamicChannel::AttachSubChannelBuffer(uint32_t SubChannel,
                                                              uint32_t BufferSize, void* Buffer)
{
    const uint32_t index = SubChannel & 0xFFu;
    if (index >= m_subChannelCount)
        return KEL_STATUS_INVALID_PARAMS;
    CKelLockGuard receiveGuard(m_receiveLock);
    const KEL_STATUS status = m_subChannels[index].Attach(BufferSize, Buffer);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    if (AllSubChannelsAttached()) {
        m_armed = true;
        m_idle = false;
    }
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelExtendedDynamicChannel::DetachSubChannelBuffers()
{
    CKelLockGuard receiveGuard(m_receiveLock);
    m_armed = false;
    m_idle = true;
    for (uint32_t i = 0; i < m_subChannelCount; ++i)
        m_subChannels[i].Reset();
    return KEL_STATUS_SUCCESS;
}

bool CKelExtendedDynamicChannel::AllSubChannelsAttached() const
{
    // Without sub-channels there is nothing to record, so the channel never arms.
    if (m_subChannelCount == 0)
        return false;
    return std::all_of(m_subChannels.begin(), m_subChannels.begin() + m_subChannelCount,
                       [](const CKelSubChannel& subChannel) { return subChannel.HasBuffer(); });
}

bool CKelExtendedDynamicChannel::IsActive()
{
    if (m_idle)
        return false;
    CKelLockGuard receiveGuard(m_receiveLock);
    if (!AllSubChannelsAttached())
        return false;
    m_armed = true;
    return true;
}

void CKelExtendedDynamicChannel::OnRecord(const uint8_t* data, uint32_t length)
{
    if (length < HEADER_LENGTH)
        return;
    {
        CKelLockGuard receiveGuard(m_receiveLock);
        if (!m_armed)
            return;

        const uint32_t firstValueIndex = KelGetBe32(data);
        const uint32_t valuesPerBlock = KelGetBe16(data + 4);
        const uint32_t blockCount = KelGetBe16(data + 6);
        // Only a record with exactly one whole block per sub-channel is taken. A record with
        // fewer blocks would leave the last sub-channels behind and make the common position
        // meaningless; a record shorter than its header announces is truncated somewhere, and
        // storing a part of it would put some sub-channels ahead of the others. Both are
        // dropped whole, like records with too many blocks or trailing bytes. The sizes are
        // taken in 64 bits: 4 x 65535 x 65535 does not fit 32.
        const uint64_t blockLength = uint64_t{VALUE_SIZE} * valuesPerBlock;
        if (blockCount != m_subChannelCount || length != HEADER_LENGTH + blockLength * blockCount)
            return;

        // Taken in 64 bits so that an index of 2^30 or more lies beyond every buffer instead of
        // wrapping onto its start.
        const uint64_t offset = uint64_t{VALUE_SIZE} * firstValueIndex;
        const uint8_t* block = data + HEADER_LENGTH;
        uint32_t position = UINT32_MAX;
        for (uint32_t i = 0; i < m_subChannelCount; ++i, block += blockLength) {
            uint32_t endPosition = 0;
            if (m_subChannels[i].Store(block, static_cast<uint32_t>(blockLength), offset,
                                       endPosition))
                m_idle = true;
            position = std::min(position, endPosition);
        }
        m_receivedLength = position;
    }
    if (m_idle)
        m_notification.Fire();
}
