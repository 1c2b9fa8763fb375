// A stand-in for libKelDll.so that counts every call: complete (all 19 entry points the demo binds)
// or, with KEL_STUB_WITHOUT_GETDWORDVALUE, lacking KEL_GetDwordValue. The demo must make no device
// call through an incomplete binding, and none at all when its window is closed unconnected.
#include <atomic>
#include <cstdint>

#include "KelDll.h"

// C linkage keeps the names unmangled, so they can be looked up by name at run time. Default
// visibility exports them even if the build hides symbols by default.
#define STUB extern "C" __attribute__((visibility("default")))

namespace {
// Shared by all entry points and atomic, so that calls from several threads are all counted.
std::atomic<uint32_t> g_calls{0};
}

// Does not count itself, so reading the total leaves it unchanged.
STUB uint32_t KelStub_Calls() { return g_calls.load(); }

// Has no status to fail with, so it delivers fixed versions. Both pointers are written unchecked
// and must not be null.
STUB void KEL_GetVersion(uint32_t* ApiVersion, uint32_t* DllVersion)
{
    ++g_calls;
    *ApiVersion = 0x00010002;
    *DllVersion = 0x00010014;
}
// Reports an empty device list with its own status, not the general failure the other status
// functions return.
STUB KEL_STATUS KEL_EnumerateDevices(uint32_t* DeviceNumber)
{
    ++g_calls;
    *DeviceNumber = 0;
    return KEL_STATUS_NO_DEVICES;
}
// Counts, then fails without touching the outputs, as do most functions below; the caller must go
// by the status.
STUB KEL_STATUS KEL_GetDeviceInfo(uint32_t, uint32_t*, char*) { ++g_calls; return KEL_STATUS_FAILED; }
STUB KEL_STATUS KEL_OpenDevice(uint32_t, KEL_HANDLE*) { ++g_calls; return KEL_STATUS_FAILED; }
STUB KEL_STATUS KEL_InitDevice(KEL_HANDLE) { ++g_calls; return KEL_STATUS_FAILED; }
STUB KEL_STATUS KEL_Start(KEL_HANDLE, uint32_t, uint32_t, uint32_t, uint32_t) { ++g_calls; return KEL_STATUS_FAILED; }
STUB KEL_STATUS KEL_Stop(KEL_HANDLE) { ++g_calls; return KEL_STATUS_FAILED; }
STUB KEL_STATUS KEL_CloseDevice(KEL_HANDLE) { ++g_calls; return KEL_STATUS_FAILED; }
// The state outputs keep whatever the caller had in them.
STUB KEL_STATUS KEL_GetDeviceState(KEL_HANDLE, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t)
{
    ++g_calls;
    return KEL_STATUS_FAILED;
}
STUB KEL_STATUS KEL_SetNotificationMessage(KEL_HANDLE, uint32_t, KEL_HWND, uint32_t, uintptr_t, uintptr_t)
{
    ++g_calls;
    return KEL_STATUS_FAILED;
}
STUB KEL_STATUS KEL_SetupStaticChannel(KEL_HANDLE, uint32_t, uint32_t, const void*, uint32_t)
{
    ++g_calls;
    return KEL_STATUS_FAILED;
}
STUB KEL_STATUS KEL_SetupExtendedDynamicChannel(KEL_HANDLE, uint32_t, uint32_t, uint32_t, const void*)
{
    ++g_calls;
    return KEL_STATUS_FAILED;
}
STUB KEL_STATUS KEL_AttachSubChannelBuffer(KEL_HANDLE, uint32_t, uint32_t, uint32_t, void*)
{
    ++g_calls;
    return KEL_STATUS_FAILED;
}
STUB KEL_STATUS KEL_DetachSubChannelBuffers(KEL_HANDLE, uint32_t) { ++g_calls; return KEL_STATUS_FAILED; }
STUB KEL_STATUS KEL_RefreshChannel(KEL_HANDLE, uint32_t) { ++g_calls; return KEL_STATUS_FAILED; }
STUB KEL_STATUS KEL_GetPosition(KEL_HANDLE, uint32_t, uint32_t*) { ++g_calls; return KEL_STATUS_FAILED; }
// Sets the count to 0 despite the failure, so a caller adding it up gets no values. DataCount must
// not be null.
STUB KEL_STATUS KEL_ReadStatic(KEL_HANDLE, uint32_t, uint32_t, void*, uint32_t* DataCount)
{
    ++g_calls;
    *DataCount = 0;
    return KEL_STATUS_FAILED;
}
// Likewise reports 0 bytes received and leaves the reply buffer alone.
STUB KEL_STATUS KEL_WriteCommand(KEL_HANDLE, uint32_t, uint32_t, const void*, uint32_t, void*,
                                 uint32_t* BytesReceived, uint32_t)
{
    ++g_calls;
    *BytesReceived = 0;
    return KEL_STATUS_FAILED;
}
#ifndef KEL_STUB_WITHOUT_GETDWORDVALUE
// Leaving out this one definition makes its lookup fail while the other names still resolve, which
// gives the incomplete binding.
STUB KEL_STATUS KEL_GetDwordValue(const char*, const char*, uint32_t*) { ++g_calls; return KEL_STATUS_FAILED; }
#endif
