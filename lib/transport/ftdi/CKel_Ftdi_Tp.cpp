/*
 * Moves device frames through the USB writer and reader of CUf_Dev and serves two phases with the
 * same pipes. During discovery the order is OpenUsb, BuildProbe, StartReception, SendProbe and,
 * after a wait, CheckProbeReply. Once a device object uses the provider, incoming bytes go to
 * Deliver instead of the probe buffer. The reader's callback and the probe methods share the reply
 * count and buffer, which m_lock guards.
 */
#include "CKel_Ftdi_Tp.h"

#include <cstring>

#include "KelFrame.h"
#include "KelUsbCodes.h"
#include "KelUsbStatus.h"

CKel_Ftdi_Tp::~CKel_Ftdi_Tp()
{
    // The reader calls back with this object as its context, so its thread has to end while the
    // members still exist.
    Reader().StopThread();
}

KEL_STATUS CKel_Ftdi_Tp::Open()
{
    // The base frees earlier buffers through Close, which must leave the reader open here:
    // the device object opens a provider whose reader enumeration left ready.
    m_reallocating = true;
    const KEL_STATUS status = CKelBaseTransportProvider::Open();
    m_reallocating = false;
    return status;
}

void CKel_Ftdi_Tp::Close()
{
    CKelBaseTransportProvider::Close();
    if (!m_reallocating)
        Reader().Close();
}

void CKel_Ftdi_Tp::PrepareRetry(uint8_t)
{
    Writer().ResetAndFlush();
    Reader().ResetPipe();
}

KEL_STATUS CKel_Ftdi_Tp::Send(const uint8_t* data, int32_t length, uint32_t, uint32_t* sent)
{
    const KEL_STATUS status = CheckSendArguments(data, length, sent);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    // The frame goes from the caller's bytes to the pipe: the transfer's copy is the only one.
    uint32_t written = static_cast<uint32_t>(length);
    const uint32_t result = Writer().Write(data, written);
    // A removed device gets its own status so that callers can tell it from an ordinary write
    // failure. Both error returns come before the sent count is filled in.
    if (result == KEL_USB_DEVICE_REMOVED)
        return KEL_STATUS_NO_DEVICES;
    if (result != 0)
        return KEL_STATUS_FAILED;
    *sent = written;
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKel_Ftdi_Tp::StartReception()
{
    // A reader that is already running counts as success, so a repeated call does no harm.
    const uint32_t started = Reader().StartThread();
    return started == 0 || started == KEL_STATUS_READER_RUNNING ? KEL_STATUS_SUCCESS
                                                                : KEL_STATUS_FAILED;
}

KEL_STATUS CKel_Ftdi_Tp::StopReception()
{
    Reader().StopThread();
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKel_Ftdi_Tp::SendProbe(uint8_t probeNumber)
{
    {
        // The count is cleared before the probe is written, so earlier bytes are not taken for its
        // reply. The lock is released before the write, so the callback, which takes the same
        // lock, is not held up by it.
        CKelLockGuard guard(m_lock);
        m_probeReplyCount = 0;
    }
    if (!StampProbe(probeNumber))
        return KEL_STATUS_NOT_INITIALIZED;
    uint32_t length = m_probeLength;
    return Writer().Write(m_probeTx.get(), length) == 0 ? KEL_STATUS_SUCCESS : KEL_STATUS_FAILED;
}

// A reply whose kOffTryEcho byte is not 0 must also carry the current probe number at
// kOffTryIndex, so a late answer to an earlier probe is refused. When that byte is 0 the number is
// not compared.
KEL_STATUS CKel_Ftdi_Tp::CheckProbeReply()
{
    CKelLockGuard guard(m_lock);
    if (!m_probeRx)
        return KEL_STATUS_NOT_INITIALIZED;
    const uint8_t* reply = m_probeRx.get();
    // The length field must cover exactly what came: a reply with more bytes after it fails.
    const bool valid =
        KelFrame::IsProbeReply(reply, m_probeReplyCount) &&
        (reply[KelFrame::kOffTryEcho] == 0 || reply[KelFrame::kOffTryIndex] == m_probeNumber);
    return valid ? KEL_STATUS_SUCCESS : KEL_STATUS_FAILED;
}

void CKel_Ftdi_Tp::BuildProbe()
{
    WriteProbeFrame();
}

KEL_STATUS CKel_Ftdi_Tp::SetBufferSizes(uint32_t sendSize, uint32_t receiveSize)
{
    // Checked before anything changes, so a refused pair leaves the reader's buffer size as it
    // was.
    if (!UsableBufferSizes(sendSize, receiveSize))
        return KEL_STATUS_INVALID_PARAMS;
    Reader().SetBufferSize(receiveSize);
    return AllocateProbeBuffers(sendSize, receiveSize);
}

const CKel_Ftdi_Connection* CKel_Ftdi_Tp::Connection() const
{
    CKelBaseConnection* connection = nullptr;
    if (GetConnection(connection) != KEL_STATUS_SUCCESS || connection->BusType() != KEL_BUS_FTDI)
        return nullptr;
    return static_cast<const CKel_Ftdi_Connection*>(connection);
}

uint32_t CKel_Ftdi_Tp::OpenUsb()
{
    const CKel_Ftdi_Connection* connection = Connection();
    if (connection == nullptr)
        return KEL_STATUS_NOT_INITIALIZED;
    const std::string& path = connection->Path();
    // The terminator needs a place too, so the longest path accepted is 1023 characters.
    if (path.size() >= kPathSize)
        return KEL_STATUS_INVALID_PARAMS;
    std::memcpy(m_devicePath, path.c_str(), path.size() + 1);
    const uint32_t opened = CWexio::Open(m_devicePath);
    if (opened != 0)
        return opened;
    const uint32_t started = Start(&OnUsbData, this, connection->Latency());
    // The handle opened above is given up if the chip does not start, so the next pass opens it
    // again instead of finding it already open.
    if (started != 0)
        CWexio::Close();
    return started;
}

void CKel_Ftdi_Tp::OnUsbData(const uint8_t* data, int32_t length, void* context)
{
    auto* self = static_cast<CKel_Ftdi_Tp*>(context);
    CKelLockGuard guard(self->m_lock);
    if (self->InUse()) {
        self->Deliver(data, length);
        return;
    }
    // The length is signed, so it is tested before the casts below. Bytes that arrive when the
    // buffer is full are dropped.
    if (!self->m_probeRx || length <= 0 || self->m_probeReplyCount >= self->m_maxReceive)
        return;
    // A reply may come in several calls, each appended to the last. With room for 800 bytes and
    // 780 collected, a call with 62 bytes adds 20 and drops 42, so the count cannot pass
    // m_maxReceive.
    const uint32_t room = self->m_maxReceive - self->m_probeReplyCount;
    const uint32_t taken = static_cast<uint32_t>(length) < room ? static_cast<uint32_t>(length) : room;
    std::memcpy(self->m_probeRx.get() + self->m_probeReplyCount, data, taken);
    self->m_probeReplyCount += taken;
}
