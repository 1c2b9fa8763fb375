/*
 * Runs a reception thread over a pool of read buffers. Open binds the pipe and creates the pool,
 * and StartThread then launches Run. From there a buffer goes from the pool to the driver and the
 * pending list, through DeliverPackets to the callback, and back to the pool. Reads are completed
 * in the order they were submitted, and the callback runs on the reader's own thread. Close joins
 * that thread before it releases what the thread uses.
 */
#include "CUf_Reader.h"

#include "KelDll.h"
#include "KelOsVersion.h"
#include "KelTrace.h"
#include "KelUsbStatus.h"

namespace {

constexpr uint32_t kBuffers = 10;
// After a refused submission the loop starts again after this pause, which a stop cuts short,
// so a pipe that keeps refusing does not spin the thread.
constexpr uint32_t kRefusedPauseMs = 10;

// One outstanding read only on the system version that cannot take more.
uint32_t BufferCountForSystem()
{
    const SKelOsVersion version = KelGetOsVersion();
    return version.major == 5 && version.minor == 1 ? 1 : kBuffers;
}

}  // namespace

CUf_Reader::CUf_Reader(uint8_t endpointAddress)
    : CUf_Pipe(endpointAddress), m_bufferCount(BufferCountForSystem())
{
}

CUf_Reader::~CUf_Reader()
{
    // The thread runs this class's Run on this class's members, so it is joined here, before they
    // are destroyed.
    CThreadBase::Stop();
}

uint32_t CUf_Reader::SetCallback(UsbReadCallback callback, void* context)
{
    // The thread reads both fields without a lock, so they are to be set while it is not running.
    m_callback = callback;
    m_context = context;
    return 0;
}

uint32_t CUf_Reader::Open(const char* path)
{
    if (!IsInPipe())
        return KEL_STATUS_PIPE_DIRECTION;
    const uint32_t bound = CWexioPipe::Bind(path, m_endpoint);
    if (bound != 0) {
        Close();
        return bound;
    }
    m_bound = true;
    if (!m_wake.Create() || !m_pool.Create(m_bufferCount, m_bufferSize, m_wake)) {
        Close();
        return KEL_STATUS_NO_RESOURCES;
    }
    m_opened = true;
    return 0;
}

uint32_t CUf_Reader::StartThread()
{
    if (!m_opened)
        return KEL_STATUS_READER_NOT_OPEN;
    // A body that ended by itself leaves a thread to be joined before the next start.
    if (m_ended.load(std::memory_order_acquire))
        CThreadBase::Stop();
    if (IsRunning())
        return KEL_STATUS_READER_RUNNING;
    const uint32_t reset = ResetPipe();
    if (reset != 0)
        return reset;
    // Cleared before the thread exists: clearing it after Start could wipe out the mark of a body
    // that had already ended.
    m_ended.store(false, std::memory_order_release);
    if (!CThreadBase::Start()) {
        // A failed start closes the whole reader, so Open must succeed again before the next try.
        Close();
        return KEL_STATUS_READER_NO_THREAD;
    }
    return 0;
}

uint32_t CUf_Reader::StopThread()
{
    if (!m_opened)
        return KEL_STATUS_READER_NOT_OPEN;
    CThreadBase::Stop();
    return 0;
}

uint32_t CUf_Reader::Close()
{
    // An unbind that fails for any reason but a removed device returns with the handle and the
    // pool still in place, so Close can be called again.
    CThreadBase::Stop();
    if (IsOpen()) {
        const uint32_t unbound = Unbind();
        if (unbound != 0 && unbound != KEL_USB_DEVICE_REMOVED)
            return unbound;
    }
    CWexio::Close();
    m_pool.Destroy();
    m_pending.Clear();
    m_wake.Close();
    m_opened = false;
    m_bound = false;
    return 0;
}

void CUf_Reader::Wake()
{
    m_wake.Set();
}

void CUf_Reader::DeliverPackets(const uint8_t* data, uint32_t length, UsbReadCallback callback,
                                void* context)
{
    constexpr uint32_t kPayload = kPacketSize - kStatusBytes;
    uint32_t offset = 0;
    // With 130 bytes the packets are 64, 64 and 2: two callbacks of 62 bytes each, and the last
    // packet, status only, gives none. The offset never passes the length, so the unsigned
    // difference cannot wrap.
    while (length - offset > kStatusBytes) {
        offset += kStatusBytes;
        const uint32_t left = length - offset;
        const uint32_t piece = left < kPayload ? left : kPayload;
        if (callback != nullptr)
            callback(data + offset, static_cast<int32_t>(piece), context);
        offset += piece;
    }
}

void CUf_Reader::AppendPending(CBuf* buffer)
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    m_pending.PushBack(buffer);
}

CBuf* CUf_Reader::TakePending()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_pending.PopFront();
}

bool CUf_Reader::SubmitFree(bool& removed)
{
    while (CBuf* buffer = m_pool.Take()) {
        buffer->m_requested = buffer->m_size;
        buffer->m_transferred = 0;
        buffer->m_status = 0;
        if (SubmitRead(*buffer)) {
            AppendPending(buffer);
            continue;
        }
        removed = buffer->m_status == KEL_USB_DEVICE_REMOVED;
        m_pool.Return(buffer);
        return false;
    }
    return true;
}

bool CUf_Reader::CompleteOldest()
{
    std::unique_lock<std::mutex> guard(m_pendingLock);
    CBuf* oldest = m_pending.Front();
    const EKelWait waited = oldest != nullptr
                                ? CKelEvent::WaitTwo(oldest->m_overlapped.Event(), m_wake,
                                                     KEL_WAIT_INFINITE)
                                : m_wake.Wait(KEL_WAIT_INFINITE);
    // TakePending locks the same mutex, which is not recursive, so it must be free by then.
    guard.unlock();
    if (waited == EKelWait::Failed)
        return false;
    // Being woken is no failure: the read stays pending and Run checks for a stop.
    if (oldest == nullptr || waited != EKelWait::First)
        return true;
    TakePending();
    uint32_t transferred = 0;
    const uint32_t status =
        KelGetOverlappedResult(m_handle, oldest->m_overlapped, transferred, false);
    oldest->m_status = status;
    oldest->m_transferred = transferred;
    if (status == 0)
        DeliverPackets(oldest->m_data, transferred, m_callback, m_context);
    m_pool.Return(oldest);
    return status == 0;
}

void CUf_Reader::Drain()
{
    // The abort makes the outstanding reads end; without it the unlimited waits below could last
    // until data arrives.
    AbortPipe();
    while (CBuf* buffer = TakePending()) {
        WaitForCompletion(*buffer, KEL_WAIT_INFINITE);
        m_pool.Return(buffer);
    }
}

void CUf_Reader::Run()
{
    const CKelTraceThread thread(EKelTraceThread::Reception);
    bool failed = false;
    bool removed = false;
    while (!StopRequested() && !removed) {
        if (failed) {
            Drain();
            ResetPipe();
            failed = false;
        }
        if (!SubmitFree(removed)) {
            failed = true;
            if (!removed) {
                // A leftover signal would end the pause at once. If this clears the signal of a
                // stop, the wait still ends after 10 ms and the loop condition sees the stop.
                m_wake.TryReset();
                m_wake.Wait(kRefusedPauseMs);
            }
            continue;
        }
        failed = !CompleteOldest();
    }
    Drain();
    m_ended.store(true, std::memory_order_release);
}
