// A driver handle bound to one bulk pipe, with its overlapped reads and writes. Transfers do
// not take the request lock: each has its own CWexioBuf and event.
#pragma once

#include <cstdint>
#include <mutex>

#include "CKelEvent.h"
#include "CWexio.h"
#include "CWexioBuf.h"

class CWexioPipe : public CWexio {
public:
    // Opens the path first if this handle is closed.
    uint32_t Bind(const char* path, uint8_t endpointAddress);
    uint32_t Unbind();
    uint32_t ResetPipe();
    uint32_t AbortPipe();
    uint32_t CancelIo();

    // Starts a read of the buffer's requested bytes; true when accepted (done at once or
    // pending), else its status holds the failure.
    bool SubmitRead(CWexioBuf& buffer);
    // The buffer's status unless it is pending; else waits up to `timeoutMs`
    // (KEL_WAIT_INFINITE: no limit) and fetches the result, or KEL_USB_TIMEOUT with the
    // transfer still outstanding.
    uint32_t WaitForCompletion(CWexioBuf& buffer, uint32_t timeoutMs);
    // One write, waited for up to `timeoutMs`; one that times out is cancelled and waited for
    // to its end, so its bytes are never in use when this returns. `length` becomes the bytes
    // written.
    uint32_t WriteSync(const uint8_t* data, uint32_t& length, uint32_t timeoutMs);

private:
    // The write's completion record, kept so that a write creates no event of its own.
    CWexioBuf m_write;
    std::mutex m_writeLock;
};
