/*
 * Binds the OUT pipe and writes to it synchronously, with one recovery step, ResetAndFlush, shared
 * by Bind and by a failed Write.
 */
#include "CUf_Writer.h"

#include "KelUsbStatus.h"

uint32_t CUf_Writer::Bind(const char* path)
{
    if (IsInPipe())
        return KEL_STATUS_PIPE_DIRECTION;
    const uint32_t bound = CWexioPipe::Bind(path, m_endpoint);
    if (bound != 0)
        return bound;
    const uint32_t reset = ResetAndFlush();
    if (reset != 0)
        return reset;
    m_bound = true;
    return 0;
}

uint32_t CUf_Writer::Write(const uint8_t* data, uint32_t& length)
{
    if (length == 0)
        return 0;
    const uint32_t status = WriteSync(data, length, kWriteTimeoutMs);
    // The caller gets the status of the write; the outcome of the recovery is dropped.
    if (status != 0)
        ResetAndFlush();
    return status;
}

uint32_t CUf_Writer::Unbind()
{
    const uint32_t status = CWexioPipe::Unbind();
    if (status != 0 && status != KEL_USB_DEVICE_REMOVED)
        return status;
    Close();
    m_bound = false;
    return 0;
}

uint32_t CUf_Writer::ResetAndFlush()
{
    const uint32_t reset = ResetPipe();
    // WriteSync takes the length by reference and writes it back, so it needs a variable.
    uint32_t none = 0;
    WriteSync(nullptr, none, kZeroPacketTimeoutMs);
    return reset;
}
