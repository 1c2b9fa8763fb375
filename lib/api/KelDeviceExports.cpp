// The exported device functions: each checks its handle and forwards the rest of its arguments
// unchanged to the device.
#include "KelExportGuard.h"

extern "C" {

// The handle is looked up as a number in the handle table, and only an object found there is
// dereferenced. For a null or unknown handle the lambda never runs and KEL_STATUS_INVALID_HANDLE
// comes back. The functions below rely on the same check.
KEL_API KEL_STATUS KEL_InitDevice(KEL_HANDLE Handle)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) { return d.Init(); });
}

KEL_API KEL_STATUS KEL_Start(KEL_HANDLE Handle, uint32_t SndPeriod, uint32_t DisconnectTimeout,
                             uint32_t RetryCount, uint32_t ResponseTimeout)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        // All four values are uint32_t, so a swapped pair would compile unnoticed; the order has
        // to match the parameters of CKelDevice::Start.
        return d.Start(SndPeriod, DisconnectTimeout, RetryCount, ResponseTimeout);
    });
}

KEL_API KEL_STATUS KEL_Stop(KEL_HANDLE Handle)
{
    // Unload also calls CKelDevice::Stop on each device still in the table, so a device stopped
    // here but left open is stopped a second time then.
    return KelWithDevice(Handle, [&](CKelDevice& d) { return d.Stop(); });
}

KEL_API KEL_STATUS KEL_CloseDevice(KEL_HANDLE Handle)
{
    // CloseOpen may be the call that ends the device, so its status is returned at once and d is
    // not touched afterwards. Unload does not come through here: it takes the device out of the
    // table itself and repeats Close until that returns true.
    return KelWithDevice(Handle, [&](CKelDevice& d) { return d.CloseOpen(); });
}

KEL_API KEL_STATUS KEL_GetDeviceState(KEL_HANDLE Handle, uint32_t* LastMsgReceived,
                                      uint32_t* SndErrorCounter, uint32_t* RcvErrorCounter,
                                      uint32_t* CmdDiscarded, uint32_t* CmdDiscardedArray,
                                      uint32_t Flags)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.GetState(LastMsgReceived, SndErrorCounter, RcvErrorCounter, CmdDiscarded,
                          CmdDiscardedArray, Flags);
    });
}

KEL_API KEL_STATUS KEL_SetNotificationEvent(KEL_HANDLE Handle, uint32_t OpCode, KEL_EVENT Event)
{
    return KelWithDevice(Handle,
                         [&](CKelDevice& d) { return d.SetNotificationEvent(OpCode, Event); });
}

KEL_API KEL_STATUS KEL_SetNotificationCallback(KEL_HANDLE Handle, uint32_t OpCode,
                                               KEL_CALLBACK Callback, uintptr_t UserData)
{
    // The table's lock is already released when this lambda runs, so a callback on a library
    // thread can call an exported function with its handle without blocking on that lock.
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.SetNotificationCallback(OpCode, Callback, UserData);
    });
}

KEL_API KEL_STATUS KEL_SetNotificationMessage(KEL_HANDLE Handle, uint32_t OpCode, KEL_HWND hWnd,
                                              uint32_t MsgCode, uintptr_t wParam, uintptr_t lParam)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.SetNotificationMessage(OpCode, hWnd, MsgCode, wParam, lParam);
    });
}

// The manual variant below is an alias of this symbol, so any change here changes both. An alias
// needs its target defined in the same translation unit under exactly this unmangled name, and the
// two parameter lists have to be kept equal by hand.
KEL_API KEL_STATUS KEL_SetupStaticChannel(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SndBufferSize,
                                          const void* SndBuffer, uint32_t RcvBufferSize)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.SetupStaticChannel(OpCode, SndBufferSize, SndBuffer, RcvBufferSize);
    });
}

// The manual set-up is the very same entry point.
KEL_API KEL_STATUS KEL_SetupManualStaticChannel(KEL_HANDLE Handle, uint32_t OpCode,
                                                uint32_t SndBufferSize, const void* SndBuffer,
                                                uint32_t RcvBufferSize)
    __attribute__((alias("KEL_SetupStaticChannel")));

KEL_API KEL_STATUS KEL_SetupDynamicChannel(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SndBufferSize,
                                           const void* SndBuffer)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.SetupDynamicChannel(OpCode, SndBufferSize, SndBuffer);
    });
}

KEL_API KEL_STATUS KEL_SetupExtendedDynamicChannel(KEL_HANDLE Handle, uint32_t OpCode,
                                                   uint32_t NumberOfSubChannels,
                                                   uint32_t SndBufferSize, const void* SndBuffer)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        // The sub-channel count comes before the send size and both are uint32_t, so mixing them
        // up gives no compile error.
        return d.SetupExtendedDynamicChannel(OpCode, NumberOfSubChannels, SndBufferSize, SndBuffer);
    });
}

KEL_API KEL_STATUS KEL_AttachBuffer(KEL_HANDLE Handle, uint32_t OpCode, uint32_t BufferSize,
                                    void* Buffer)
{
    // Only the address travels on from here; this level makes no copy of the buffer.
    return KelWithDevice(Handle,
                         [&](CKelDevice& d) { return d.AttachBuffer(OpCode, BufferSize, Buffer); });
}

KEL_API KEL_STATUS KEL_DetachBuffer(KEL_HANDLE Handle, uint32_t OpCode, void* Buffer)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) { return d.DetachBuffer(OpCode, Buffer); });
}

KEL_API KEL_STATUS KEL_AttachSubChannelBuffer(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SubChannel,
                                              uint32_t BufferSize, void* Buffer)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.AttachSubChannelBuffer(OpCode, SubChannel, BufferSize, Buffer);
    });
}

KEL_API KEL_STATUS KEL_DetachSubChannelBuffers(KEL_HANDLE Handle, uint32_t OpCode)
{
    // No sub-channel index is passed: buffers are attached for one sub-channel at a time, but this
    // call names only the OpCode.
    return KelWithDevice(Handle, [&](CKelDevice& d) { return d.DetachSubChannelBuffers(OpCode); });
}

KEL_API KEL_STATUS KEL_RefreshChannel(KEL_HANDLE Handle, uint32_t OpCode)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) { return d.RefreshChannel(OpCode); });
}

KEL_API KEL_STATUS KEL_GetPosition(KEL_HANDLE Handle, uint32_t OpCode, uint32_t* Position)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) { return d.GetPosition(OpCode, Position); });
}

KEL_API KEL_STATUS KEL_ReadStatic(KEL_HANDLE Handle, uint32_t OpCode, uint32_t BufferSize,
                                  void* Buffer, uint32_t* DataCount)
{
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.ReadStatic(OpCode, BufferSize, Buffer, DataCount);
    });
}

KEL_API KEL_STATUS KEL_WriteCommand(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SndBufferSize,
                                    const void* SndBuffer, uint32_t RcvBufferSize, void* RcvBuffer,
                                    uint32_t* BytesReceived, uint32_t Timeout)
{
    // The device call runs without the handle table's lock. While one thread is inside a long
    // command, others can still look up handles and open or close other devices.
    return KelWithDevice(Handle, [&](CKelDevice& d) {
        return d.WriteCommand(OpCode, SndBufferSize, SndBuffer, RcvBufferSize, RcvBuffer,
                              BytesReceived, Timeout);
    });
}

}  // extern "C"
