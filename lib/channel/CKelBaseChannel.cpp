#include "CKelBaseChannel.h"

#include <algorithm>
#include <cstring>
#include <new>

CKelBaseChannel::~CKelBaseChannel()
{
    FreeSendCopy();
}

void CKelBaseChannel::FreeSendCopy()
{
    delete[] m_sendCopy;
    delete[] m_snapshot;
    m_sendCopy = nullptr;
    m_sendData = nullptr;
    m_sendSource = nullptr;
    m_sendLength = 0;
    m_snapshot = nullptr;
    m_snapshotLength = 0;
    m_snapshotCapacity = 0;
    m_sendChanged = false;
}

KEL_STATUS CKelBaseChannel::CopySendBlock(uint32_t size, const void* source)
{
    FreeSendCopy();
    if (source == nullptr)
        return KEL_STATUS_INVALID_PARAMS;
    // Even an empty block gets its own (non-null) allocation, so that it is sent as an empty
    // record.
    uint8_t* copy = new (std::nothrow) uint8_t[size];
    if (copy == nullptr)
        return KEL_STATUS_NO_RESOURCES;
    if (size != 0)
        std::memcpy(copy, source, size);
    m_sendCopy = copy;
    m_sendData = copy;
    m_sendLength = size;
    m_sendSource = static_cast<const uint8_t*>(source);
    m_sendChanged = true;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseChannel::GetSendBlock(const uint8_t*& data, uint32_t& length)
{
    if (!IsActive() || m_sendData == nullptr)
        return KEL_STATUS_NO_DATA_AVAILABLE;

    CKelLockGuard sendGuard(m_sendLock);
    if (m_sendChanged) {
        // The exchange has copied the last snapshot into its frame before it asks again, so the
        // snapshot's storage is reused; only a block larger than it ever was takes new storage.
        // A failed allocation leaves the channel as it was, and the change is taken up again in
        // the next cycle.
        if (m_snapshot == nullptr || m_sendLength > m_snapshotCapacity) {
            uint8_t* storage = new (std::nothrow) uint8_t[m_sendLength];
            if (storage == nullptr)
                return KEL_STATUS_NO_RESOURCES;
            delete[] m_snapshot;
            m_snapshot = storage;
            m_snapshotCapacity = m_sendLength;
        }
        if (m_sendLength != 0)
            std::memcpy(m_snapshot, m_sendData, m_sendLength);
        m_snapshotLength = m_sendLength;
        m_sendChanged = false;
    }
    data = m_snapshot;
    length = m_snapshotLength;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseChannel::Read(uint32_t bufferSize, void* buffer, uint32_t& dataCount)
{
    CKelLockGuard receiveGuard(m_receiveLock);
    dataCount = 0;
    if (m_receiveBlock == nullptr || buffer == nullptr)
        return KEL_STATUS_SUCCESS;
    dataCount = std::min(bufferSize, m_receivedLength);
    if (dataCount != 0)
        std::memcpy(buffer, m_receiveBlock, dataCount);
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseChannel::Refresh()
{
    if (m_sendSource == nullptr)
        return KEL_STATUS_FUNCTION_NOT_ALLOWED;

    CKelLockGuard sendGuard(m_sendLock);
    CKelLockGuard receiveGuard(m_receiveLock);
    // A send source is only ever remembered together with the channel's own copy.
    if (m_sendLength != 0)
        std::memcpy(m_sendCopy, m_sendSource, m_sendLength);
    m_receivedLength = 0;
    m_idle = false;
    m_sendChanged = true;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseChannel::GetPosition(uint32_t& position) const
{
    position = m_receivedLength;
    return KEL_STATUS_SUCCESS;
}

bool CKelBaseChannel::KeepReply(const uint8_t* data, uint32_t length)
{
    if (m_receiveBlock == nullptr)
        return false;
    m_receivedLength = std::min(length, m_receiveCapacity);
    if (m_receivedLength != 0)
        std::memcpy(m_receiveBlock, data, m_receivedLength);
    return true;
}
