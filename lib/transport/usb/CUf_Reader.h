// The chip's IN pipe with its own thread: a pool of buffers, every free one submitted at once
// so that several reads are outstanding together, and a read loop that hands the data of each
// 64-byte packet, without its 2 status bytes, to the callback. A failed read drains the pipe
// and starts again; the driver's device-removed code ends the thread by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "CBufList.h"
#include "CBufPool.h"
#include "CKelEvent.h"
#include "CThreadBase.h"
#include "CUf_Pipe.h"

using UsbReadCallback = void (*)(const uint8_t* data, int32_t length, void* context);

class CUf_Reader : public CUf_Pipe, public CThreadBase {
public:
    static constexpr uint8_t kEndpoint = 0x81;
    static constexpr uint32_t kDefaultBufferSize = 16384;
    static constexpr uint32_t kPacketSize = 64;
    static constexpr uint32_t kStatusBytes = 2;

    explicit CUf_Reader(uint8_t endpointAddress = kEndpoint);
    ~CUf_Reader() override;

    uint32_t SetCallback(UsbReadCallback callback, void* context);
    // Takes effect at the next Open.
    void SetBufferSize(uint32_t size) { m_bufferSize = size; }
    uint32_t BufferCount() const { return m_bufferCount; }

    // KEL_STATUS_PIPE_DIRECTION for an OUT endpoint; KEL_STATUS_NO_RESOURCES without the pool.
    uint32_t Open(const char* path);
    uint32_t StartThread();
    uint32_t StopThread();
    uint32_t Close();

    // Hands the data of a completed read of `length` bytes to the callback, packet by packet.
    static void DeliverPackets(const uint8_t* data, uint32_t length, UsbReadCallback callback,
                               void* context);

protected:
    void Run() override;
    void Wake() override;

private:
    // Submits every free buffer; false when a submission was refused (`removed` set when the
    // device has gone).
    bool SubmitFree(bool& removed);
    // Takes the oldest read once it completed; false when a read failed or the wait did.
    bool CompleteOldest();
    // Aborts the pipe and waits for every pending read, returning each to the pool.
    void Drain();
    void AppendPending(CBuf* buffer);
    CBuf* TakePending();

    bool m_opened = false;
    CBufPool m_pool;
    uint32_t m_bufferCount;
    uint32_t m_bufferSize = kDefaultBufferSize;
    CBufList m_pending;
    std::mutex m_pendingLock;
    CKelEvent m_wake;
    UsbReadCallback m_callback = nullptr;
    void* m_context = nullptr;
    // The body has ended by itself (device gone); the thread still waits to be joined.
    std::atomic<bool> m_ended{false};
};
