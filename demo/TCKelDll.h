// Unit cl_kelCall: the run-time binding of libKelDll.so.
//
// The demo never links the library. Load opens it by path with dlopen (the Linux counterpart of
// LoadLibraryW) and binds the 19 entry points by name with dlsym (GetProcAddress). The procedure
// types carry the parameter types of KelDll.h, checked against its declarations at compile time:
// an 8-bit opcode of the demo is widened to the library's 32-bit parameter at the call, since a
// narrower declaration than the callee's would be undefined across the C ABI.
//
// The status codes and KEL_MAX_UNIQUEID_SIZE are those of KelDll.h, included here; the demo compares
// results only with KEL_STATUS_SUCCESS.
#pragma once

#include <cstdint>
#include <string>

#include "KelDll.h"

using T_KEL_GetVersion = void (*)(uint32_t* ApiVersion, uint32_t* DllVersion);
using T_KEL_EnumerateDevices = KEL_STATUS (*)(uint32_t* DeviceNumber);
using T_KEL_GetDeviceInfo = KEL_STATUS (*)(uint32_t Index, uint32_t* BusType, char* UniqueID);
using T_KEL_OpenDevice = KEL_STATUS (*)(uint32_t Index, KEL_HANDLE* Handle);
using T_KEL_InitDevice = KEL_STATUS (*)(KEL_HANDLE Handle);
using T_KEL_Start = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t SndPeriod, uint32_t DisconnectTimeout,
                                   uint32_t RetryCount, uint32_t ResponseTimeout);
using T_KEL_Stop = KEL_STATUS (*)(KEL_HANDLE Handle);
using T_KEL_ReadStatic = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode, uint32_t BufferSize,
                                        void* Buffer, uint32_t* DataCount);
using T_KEL_WriteCommand = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SndBufferSize,
                                          const void* SndBuffer, uint32_t RcvBufferSize,
                                          void* RcvBuffer, uint32_t* BytesReceived, uint32_t Timeout);
using T_KEL_GetDeviceState = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t* LastMsgReceived,
                                            uint32_t* SndErrorCounter, uint32_t* RcvErrorCounter,
                                            uint32_t* CmdDiscarded, uint32_t* CmdDiscardedArray,
                                            uint32_t Flags);
using T_KEL_CloseDevice = KEL_STATUS (*)(KEL_HANDLE Handle);
using T_KEL_SetNotificationMessage = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode, KEL_HWND hWnd,
                                                    uint32_t MsgCode, uintptr_t wParam,
                                                    uintptr_t lParam);
using T_KEL_SetupStaticChannel = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode,
                                                uint32_t SndBufferSize, const void* SndBuffer,
                                                uint32_t RcvBufferSize);
using T_KEL_SetupExtendedDynamicChannel = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode,
                                                         uint32_t NumberOfSubChannels,
                                                         uint32_t SndBufferSize,
                                                         const void* SndBuffer);
using T_KEL_AttachSubChannelBuffer = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode,
                                                    uint32_t SubChannel, uint32_t BufferSize,
                                                    void* Buffer);
using T_KEL_DetachSubChannelBuffers = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode);
using T_KEL_GetPosition = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode, uint32_t* Position);
using T_KEL_RefreshChannel = KEL_STATUS (*)(KEL_HANDLE Handle, uint32_t OpCode);
using T_KEL_GetDwordValue = KEL_STATUS (*)(const char* SectionName, const char* KeyName,
                                           uint32_t* Value);

class TCKelDll {
public:
    // create: nothing loaded, every entry point null.
    TCKelDll() = default;
    // The library, once loaded, stays loaded until the process ends never dlclose'd.
    ~TCKelDll() = default;
    TCKelDll(const TCKelDll&) = delete;
    TCKelDll& operator=(const TCKelDll&) = delete;

    // Loads the library at DllName (a path as dlopen takes it) and binds the 19 entry points, all
    // of them looked up even after one is missing. True when loaded and all 19 were found. An empty
    // name, or a library already loaded, returns True and changes nothing.
    bool Load(const std::string& DllName);
    // True when every one of the 19 entry points is bound: only then may the client call any.
    bool IsBound() const;

    // The module handle of the loaded library; null while nothing is loaded. Pointer-sized: a
    // 32-bit field would keep only half of a 64-bit dlopen handle.
    void* hdriver = nullptr;

    T_KEL_GetVersion F_KEL_GetVersion = nullptr;
    T_KEL_EnumerateDevices F_KEL_EnumerateDevices = nullptr;
    T_KEL_GetDeviceInfo F_KEL_GetDeviceInfo = nullptr;
    T_KEL_OpenDevice F_KEL_OpenDevice = nullptr;
    T_KEL_InitDevice F_KEL_InitDevice = nullptr;
    T_KEL_Start F_KEL_Start = nullptr;
    T_KEL_Stop F_KEL_Stop = nullptr;
    T_KEL_ReadStatic F_KEL_ReadStatic = nullptr;
    T_KEL_WriteCommand F_KEL_WriteCommand = nullptr;
    T_KEL_GetDeviceState F_KEL_GetDeviceState = nullptr;
    T_KEL_CloseDevice F_KEL_CloseDevice = nullptr;
    T_KEL_SetNotificationMessage F_KEL_SetNotificationMessage = nullptr;
    T_KEL_SetupStaticChannel F_KEL_SetupStaticChannel = nullptr;
    T_KEL_SetupExtendedDynamicChannel F_KEL_SetupExtendedDynamicChannel = nullptr;
    T_KEL_AttachSubChannelBuffer F_KEL_AttachSubChannelBuffer = nullptr;
    T_KEL_DetachSubChannelBuffers F_KEL_DetachSubChannelBuffers = nullptr;
    T_KEL_GetPosition F_KEL_GetPosition = nullptr;
    T_KEL_RefreshChannel F_KEL_RefreshChannel = nullptr;
    T_KEL_GetDwordValue F_KEL_GetDwordValue = nullptr;
};
