/*
 * Sends the pipe requests through Control and moves the data with overlapped reads and writes. A
 * read is split in two, SubmitRead and later WaitForCompletion, so several can be outstanding;
 * WriteSync does both steps in one call on its own record.
 */
#include "CWexioPipe.h"

uint32_t CWexioPipe::Bind(const char* path, uint8_t endpointAddress)
{
    // A handle opened here stays open when the bind request fails; closing it is left to the
    // caller.
    if (!IsOpen()) {
        const uint32_t opened = Open(path);
        if (opened != 0)
            return opened;
    }
    return Control(KEL_IOCTL_BIND_PIPE, &endpointAddress, sizeof endpointAddress, nullptr, 0);
}

uint32_t CWexioPipe::Unbind()
{
    return Control(KEL_IOCTL_UNBIND_PIPE, nullptr, 0, nullptr, 0);
}

uint32_t CWexioPipe::ResetPipe()
{
    return Control(KEL_IOCTL_RESET_PIPE, nullptr, 0, nullptr, 0);
}

uint32_t CWexioPipe::AbortPipe()
{
    return Control(KEL_IOCTL_ABORT_PIPE, nullptr, 0, nullptr, 0);
}

uint32_t CWexioPipe::CancelIo()
{
    return IsOpen() ? KelCancelIo(m_handle) : KEL_USB_NOT_OPEN;
}

bool CWexioPipe::SubmitRead(CWexioBuf& buffer)
{
    if (!IsOpen() || !buffer.m_overlapped.IsValid()) {
        buffer.m_status = IsOpen() ? KEL_USB_NO_MEMORY : KEL_USB_NOT_OPEN;
        return false;
    }
    buffer.m_status =
        KelReadFile(m_handle, buffer.m_data, buffer.m_requested, buffer.m_overlapped);
    // Pending counts as accepted: the buffer must then stay alive until its completion has been
    // fetched.
    return buffer.m_status == 0 || buffer.m_status == KEL_ERROR_IO_PENDING;
}

uint32_t CWexioPipe::WaitForCompletion(CWexioBuf& buffer, uint32_t timeoutMs)
{
    if (buffer.m_status != KEL_ERROR_IO_PENDING)
        return buffer.m_status;
    // The pending state decides; a signal another wait took does not hide an end.
    if (buffer.m_overlapped.IsPending() &&
        buffer.m_overlapped.Event().Wait(timeoutMs) == EKelWait::Timeout &&
        buffer.m_overlapped.IsPending())
        return KEL_USB_TIMEOUT;
    buffer.m_status =
        KelGetOverlappedResult(m_handle, buffer.m_overlapped, buffer.m_transferred,
                               buffer.m_overlapped.IsPending());
    return buffer.m_status;
}

uint32_t CWexioPipe::WriteSync(const uint8_t* data, uint32_t& length, uint32_t timeoutMs)
{
    if (!IsOpen())
        return KEL_USB_NOT_OPEN;
    // All writes share m_write, so one must end before the next fills it.
    std::lock_guard<std::mutex> guard(m_writeLock);
    CWexioBuf& write = m_write;
    write.m_data = const_cast<uint8_t*>(data);
    write.m_size = write.m_requested = length;
    write.m_transferred = 0;
    if (!write.m_overlapped.IsValid())
        return KEL_USB_NO_MEMORY;
    write.m_status = KelWriteFile(m_handle, data, length, write.m_overlapped);
    const uint32_t result = WaitForCompletion(write, timeoutMs);
    if (result == KEL_USB_TIMEOUT) {
        // The driver may use the caller's bytes until the transfer has ended, hence the wait after
        // the cancel. The result stays KEL_USB_TIMEOUT, while the length tells how much was moved.
        CancelIo();
        KelGetOverlappedResult(m_handle, write.m_overlapped, write.m_transferred, true);
    }
    length = write.m_transferred;
    write.m_data = nullptr;
    return result;
}
