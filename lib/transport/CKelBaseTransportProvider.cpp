/*
 * Holds the state and checks that the links share for one device: buffers, connection record,
 * unique id, receive callback and discovery frame. AllocateProbeBuffers records the maximum sizes
 * by which Open then allocates and CheckSendArguments judges a frame. WriteProbeFrame must have
 * filled the probe buffer before StampProbe can number it for sending. Received bytes reach the
 * device through Deliver, which shares a lock with SetReceiveCallback.
 */
#include "CKelBaseTransportProvider.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

std::unique_ptr<uint8_t[]> AllocateBytes(uint32_t size)
{
    // Failure gives a null pointer instead of an exception, so callers must test the result. The
    // bytes are uninitialised.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

}  // namespace

KEL_STATUS CKelBaseTransportProvider::Open()
{
    // Close is virtual, so a link's override runs here too, and once more if an allocation fails.
    Close();
    m_sendBuffer = AllocateBytes(m_maxSend);
    m_receiveBuffer = AllocateBytes(m_maxReceive);
    if (!m_sendBuffer || !m_receiveBuffer) {
        Close();
        return KEL_STATUS_NO_RESOURCES;
    }
    return KEL_STATUS_SUCCESS;
}

void CKelBaseTransportProvider::Close()
{
    m_sendBuffer.reset();
    m_receiveBuffer.reset();
}

KEL_STATUS CKelBaseTransportProvider::GetFrameSizes(uint32_t& maxSend, uint32_t& maxReceive) const
{
    maxSend = m_maxSend;
    maxReceive = m_maxReceive;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseTransportProvider::SetConnection(CKelBaseConnection* connection)
{
    if (connection == nullptr)
        return KEL_STATUS_INVALID_PARAMS;
    // Ownership passes only on success; after a refusal the caller still owns its record.
    if (m_connection)
        return KEL_STATUS_ALREADY_INITIALIZED;
    m_connection.reset(connection);
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseTransportProvider::GetConnection(CKelBaseConnection*& connection) const
{
    connection = m_connection.get();
    return connection != nullptr ? KEL_STATUS_SUCCESS : KEL_STATUS_NOT_INITIALIZED;
}

KEL_STATUS CKelBaseTransportProvider::SetReceiveCallback(ReceiveCallback callback, void* context)
{
    CKelLockGuard guard(m_lock);
    m_callback = callback;
    m_callbackContext = context;
    return KEL_STATUS_SUCCESS;
}

void CKelBaseTransportProvider::Deliver(const uint8_t* data, int32_t length)
{
    CKelLockGuard guard(m_lock);
    if (m_callback != nullptr)
        m_callback(data, length, m_callbackContext);
}

KEL_STATUS CKelBaseTransportProvider::GetUniqueId(char* id) const
{
    // The destination must hold 40 bytes; it is written even when no id was assigned, and is then
    // all zeros.
    std::memcpy(id, m_uniqueId, KEL_UNIQUEID_FIELD);
    return m_idValid ? KEL_STATUS_SUCCESS : KEL_STATUS_NOT_INITIALIZED;
}

bool CKelBaseTransportProvider::MatchesUniqueId(const char* text) const
{
    // The field always ends in a NUL, so this compares the whole texts.
    return m_idValid && text != nullptr && std::strcmp(text, m_uniqueId) == 0;
}

void CKelBaseTransportProvider::AssignUniqueId(const char* id)
{
    // At most 39 bytes are copied over the zeros, so a NUL always remains: an id of 45 characters
    // keeps its first 39. A null id becomes a valid empty one.
    std::memset(m_uniqueId, 0, KEL_UNIQUEID_FIELD);
    if (id != nullptr)
        std::memcpy(m_uniqueId, id, strnlen(id, KEL_UNIQUEID_FIELD - 1));
    m_idValid = true;
}

KEL_STATUS CKelBaseTransportProvider::AllocateProbeBuffers(uint32_t sendSize, uint32_t receiveSize)
{
    m_probeTx.reset();
    m_probeRx.reset();
    m_probeTx = AllocateBytes(sendSize);
    m_probeRx = AllocateBytes(receiveSize);
    if (!m_probeTx || !m_probeRx) {
        m_probeTx.reset();
        m_probeRx.reset();
        return KEL_STATUS_NO_RESOURCES;
    }
    // The sizes change only once both buffers exist. The new transmit buffer holds no frame yet,
    // so WriteProbeFrame has to follow.
    m_maxSend = sendSize;
    m_maxReceive = receiveSize;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKelBaseTransportProvider::CheckSendArguments(const uint8_t* data, int32_t length,
                                                         const uint32_t* sent) const
{
    if (data == nullptr || sent == nullptr || length < 0 ||
        static_cast<uint32_t>(length) > m_maxSend)
        return KEL_STATUS_INVALID_PARAMS;
    return KEL_STATUS_SUCCESS;
}

bool CKelBaseTransportProvider::StampProbe(uint8_t probeNumber)
{
    if (!m_probeTx || m_probeLength != KEL_PROBE_LENGTH)
        return false;
    m_probeNumber = probeNumber;
    PrepareRetry(probeNumber);
    // Written after PrepareRetry, so the probe number stands whatever the link did to the frame
    // there.
    m_probeTx[KelFrame::kOffTryIndex] = probeNumber;
    return true;
}

bool CKelBaseTransportProvider::UsableBufferSizes(uint32_t sendSize, uint32_t receiveSize)
{
    constexpr uint32_t largest = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    // The receive size has no lower limit, while a send size below 14, the 8-byte header plus one
    // 6-byte record header, is refused.
    return sendSize >= KEL_PROBE_LENGTH && sendSize <= largest && receiveSize <= largest;
}

bool CKelBaseTransportProvider::WriteProbeFrame()
{
    if (!m_probeTx || m_maxSend < KEL_PROBE_LENGTH)
        return false;
    uint8_t* probe = m_probeTx.get();
    KelFrame::WriteHeader(probe, 1, KEL_PROBE_LENGTH, 0, KelFrame::kProbeSequence);
    // The record's payload offset stays 0: the probe has no payload.
    KelFrame::WriteRecordHeader(probe + KelFrame::kHeaderSize, KelFrame::kProbeChannel, 0, 0);
    m_probeLength = KEL_PROBE_LENGTH;
    return true;
}
