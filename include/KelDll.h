/*
 * KelDll - access library for the Ostrel family of multi-channel measuring systems.
 *
 * The library finds devices on its links (XPort Ethernet modules over UDP, FTDI USB devices),
 * opens them, and runs a framed cyclic request/reply exchange with each open device on a worker
 * thread. The exchange is multiplexed into channels named by the device opcode they carry:
 * static channels (a value block refreshed every cycle), command channels (one request, one
 * response) and dynamic channels (a stream written into buffers that the caller attaches).
 *
 * Error model
 *   Every function but KEL_GetVersion returns a KEL_STATUS: KEL_STATUS_SUCCESS (0) or one of the
 *   failure codes below. No function throws, prints (but for the trace, below), shows anything
 *   or aborts the process; a fault inside the library is reported as a failure status. Out
 *   parameters of a failing call keep what the call wrote before it failed; only DataCount of
 *   KEL_ReadStatic (set to 0 first) and the documented cases may be relied on. Device functions
 *   do not check their pointer arguments for null: pass valid pointers. Configuration functions
 *   accept null names and report failure.
 *
 * Threads
 *   - Every exported function runs on the caller's thread.
 *   - Each started device runs one exchange thread; each receiving XPort module one receive thread.
 *   - Channel notifications (callback, event, window message) fire on the device's exchange thread
 *     while the device's channel lock is held. The device notification fires on the exchange thread
 *     or on the link's receive thread. A notification is delivered as its record stood when the
 *     firing began.
 *   - A callback may call the channel, data, notification and state functions of its own device
 *     (the lock is re-entrant), also to remove or replace the very channel that fired, or
 *     KEL_InitDevice. KEL_Start, KEL_Stop, KEL_CloseDevice and KEL_WriteCommand called on that
 *     device's own exchange or receive thread return KEL_STATUS_FUNCTION_NOT_ALLOWED at once: they
 *     would wait for the thread the callback runs on. A callback should return fast; the exchange
 *     of its device waits for it.
 *
 * What may be called concurrently
 *   - Channel, data, notification and state functions of a device may be called from any thread,
 *     also while its exchange runs and while other devices are opened and closed; they are
 *     serialised by the device's channel lock. Commands on different channel numbers may wait at
 *     the same time; commands on one number wait their turn.
 *   - Enumeration and the configuration functions must not run at the same time as each other or
 *     as an open or close. Open, start, stop and close of one device must not run at the same
 *     time as each other, and a handle must not be used while another thread closes it; different
 *     devices may be opened, started, stopped and closed from different threads.
 *
 * Linux conventions
 *   - KEL_HANDLE is the device object's address; all opens of one device yield the same value.
 *   - KEL_EVENT is an eventfd descriptor carried in a pointer-sized value, 0 for none. The library
 *     signals it by writing 1 and never reads or closes it.
 *   - KEL_HWND points to a KEL_WINDOW whose PostMessage member queues a message for that window and
 *     returns at once; "posting" a message calls it (from a library thread). Null means none.
 *
 * Tracing
 *   The environment variable KEL_TRACE, read when the library is loaded, switches a trace on: a
 *   level ("error", "warn", "info", "debug" or "wire", each recording what the ones before it
 *   record), optionally followed by ":" and a file to append the lines to; standard error
 *   otherwise, or when the file cannot be opened. Unset, empty or an unknown level: nothing is
 *   recorded and nothing changes. One line per event: monotonic milliseconds, the thread
 *   ("caller", "exchange", "reception", "writer"), the device's unique id or "-", the level, the
 *   text. While on, the trace runs one thread of its own until unload and never makes the exchange
 *   wait for the output: lines it cannot keep are dropped and counted in a line of their own.
 *   KEL_SetTraceMask and the registry's trace settings do not change what is recorded.
 */
#ifndef KELDLL_H
#define KELDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KELDLL_BUILD)
#define KEL_API __attribute__((visibility("default")))
#else
#define KEL_API
#endif

typedef uint32_t KEL_STATUS;

#define KEL_STATUS_SUCCESS              0x00000000u
#define KEL_STATUS_FAILED               0xF0000001u
#define KEL_STATUS_INVALID_HANDLE       0xF0000002u
#define KEL_STATUS_INVALID_PARAMS       0xF0000003u
#define KEL_STATUS_NO_RESOURCES         0xF0000004u
#define KEL_STATUS_NO_DEVICES           0xF0000005u
#define KEL_STATUS_NOT_INITIALIZED      0xF0000006u
#define KEL_STATUS_ALREADY_INITIALIZED  0xF0000007u
#define KEL_STATUS_INVALID_OBJECT_TYPE  0xF0000008u
#define KEL_STATUS_INVALID_CHANNEL_TYPE 0xF0000009u
#define KEL_STATUS_DEVICE_DISCONNECTED  0xF0000010u
#define KEL_STATUS_FUNCTION_NOT_ALLOWED 0xF0000100u
#define KEL_STATUS_NO_DATA_AVAILABLE    0xF0000200u
#define KEL_STATUS_NO_MORE_DATA         0xF0000400u
#define KEL_STATUS_BUFFER_TO_SHORT      0xF0000401u

#define KEL_BUS_XPORT 1u
#define KEL_BUS_FTDI  2u

/* Size to declare for a unique-id buffer; KEL_GetDeviceInfo writes exactly 40 bytes of it. */
#define KEL_MAX_UNIQUEID_SIZE 80

/* OpCode of the notification functions that names the device itself. */
#define KEL_OPCODE_DEVICE 0xFFFFFFFFu

typedef void* KEL_HANDLE;
typedef intptr_t KEL_EVENT;
typedef void (*KEL_CALLBACK)(uintptr_t UserData);

typedef struct KEL_WINDOW KEL_WINDOW;
struct KEL_WINDOW {
    /* Queues (MsgCode, wParam, lParam) for this window and returns at once. */
    void (*PostMessage)(KEL_WINDOW* Window, uint32_t MsgCode, uintptr_t wParam, uintptr_t lParam);
};
typedef KEL_WINDOW* KEL_HWND;

/* Version: high 16 bits major, low 16 bits minor. */
KEL_API void KEL_GetVersion(uint32_t* ApiVersion, uint32_t* DllVersion);

/* Enumeration and open. */
KEL_API KEL_STATUS KEL_EnumerateDevices(uint32_t* DeviceNumber);
KEL_API KEL_STATUS KEL_GetDeviceInfo(uint32_t Index, uint32_t* BusType, char* UniqueID);
KEL_API KEL_STATUS KEL_OpenDevice(uint32_t Index, KEL_HANDLE* Handle);

/* Device lifecycle. */
KEL_API KEL_STATUS KEL_InitDevice(KEL_HANDLE Handle);
KEL_API KEL_STATUS KEL_Start(KEL_HANDLE Handle, uint32_t SndPeriod, uint32_t DisconnectTimeout,
                             uint32_t RetryCount, uint32_t ResponseTimeout);
KEL_API KEL_STATUS KEL_Stop(KEL_HANDLE Handle);
KEL_API KEL_STATUS KEL_CloseDevice(KEL_HANDLE Handle);
/* Flags: 0x01 clears the send and reply counters, 0x10 the discarded-record counters.
 * CmdDiscardedArray receives 256 counters (1024 bytes). */
KEL_API KEL_STATUS KEL_GetDeviceState(KEL_HANDLE Handle, uint32_t* LastMsgReceived,
                                      uint32_t* SndErrorCounter, uint32_t* RcvErrorCounter,
                                      uint32_t* CmdDiscarded, uint32_t* CmdDiscardedArray,
                                      uint32_t Flags);

/* Notification: OpCode is a channel number or KEL_OPCODE_DEVICE. */
KEL_API KEL_STATUS KEL_SetNotificationEvent(KEL_HANDLE Handle, uint32_t OpCode, KEL_EVENT Event);
KEL_API KEL_STATUS KEL_SetNotificationCallback(KEL_HANDLE Handle, uint32_t OpCode,
                                               KEL_CALLBACK Callback, uintptr_t UserData);
KEL_API KEL_STATUS KEL_SetNotificationMessage(KEL_HANDLE Handle, uint32_t OpCode, KEL_HWND hWnd,
                                              uint32_t MsgCode, uintptr_t wParam, uintptr_t lParam);

/* Channels: only the low 8 bits of OpCode count. */
KEL_API KEL_STATUS KEL_SetupStaticChannel(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SndBufferSize,
                                          const void* SndBuffer, uint32_t RcvBufferSize);
/* The same entry point as KEL_SetupStaticChannel. */
KEL_API KEL_STATUS KEL_SetupManualStaticChannel(KEL_HANDLE Handle, uint32_t OpCode,
                                                uint32_t SndBufferSize, const void* SndBuffer,
                                                uint32_t RcvBufferSize);
KEL_API KEL_STATUS KEL_SetupDynamicChannel(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SndBufferSize,
                                           const void* SndBuffer);
KEL_API KEL_STATUS KEL_SetupExtendedDynamicChannel(KEL_HANDLE Handle, uint32_t OpCode,
                                                   uint32_t NumberOfSubChannels,
                                                   uint32_t SndBufferSize, const void* SndBuffer);
KEL_API KEL_STATUS KEL_AttachBuffer(KEL_HANDLE Handle, uint32_t OpCode, uint32_t BufferSize,
                                    void* Buffer);
KEL_API KEL_STATUS KEL_DetachBuffer(KEL_HANDLE Handle, uint32_t OpCode, void* Buffer);
KEL_API KEL_STATUS KEL_AttachSubChannelBuffer(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SubChannel,
                                              uint32_t BufferSize, void* Buffer);
KEL_API KEL_STATUS KEL_DetachSubChannelBuffers(KEL_HANDLE Handle, uint32_t OpCode);
KEL_API KEL_STATUS KEL_RefreshChannel(KEL_HANDLE Handle, uint32_t OpCode);
KEL_API KEL_STATUS KEL_GetPosition(KEL_HANDLE Handle, uint32_t OpCode, uint32_t* Position);

/* Data. */
KEL_API KEL_STATUS KEL_ReadStatic(KEL_HANDLE Handle, uint32_t OpCode, uint32_t BufferSize,
                                  void* Buffer, uint32_t* DataCount);
KEL_API KEL_STATUS KEL_WriteCommand(KEL_HANDLE Handle, uint32_t OpCode, uint32_t SndBufferSize,
                                    const void* SndBuffer, uint32_t RcvBufferSize, void* RcvBuffer,
                                    uint32_t* BytesReceived, uint32_t Timeout);

/* Configuration store ("Kel.cfg"). Loading the library loads it from the first of these files
 * that opens: Kel.cfg in the library's own folder; the file named by the environment variable
 * KEL_CONFIG; $XDG_CONFIG_HOME/KelDll/Kel.cfg (default ~/.config/KelDll/Kel.cfg);
 * /etc/KelDll/Kel.cfg. None of them: the store starts empty. KEL_SaveCfg writes Kel.cfg in the
 * current directory. Sizes count bytes including the terminating NUL. */
KEL_API KEL_STATUS KEL_GetSectionName(uint32_t Index, uint32_t BufferSize, char* Buffer,
                                      uint32_t* RequiredSize);
KEL_API KEL_STATUS KEL_GetKeyName(const char* SectionName, uint32_t Index, uint32_t BufferSize,
                                  char* Buffer, uint32_t* RequiredSize);
KEL_API KEL_STATUS KEL_DeleteSection(const char* SectionName);
KEL_API KEL_STATUS KEL_DeleteKey(const char* SectionName, const char* KeyName);
KEL_API KEL_STATUS KEL_SetStringValue(const char* SectionName, const char* KeyName, const char* Value);
KEL_API KEL_STATUS KEL_GetStringValue(const char* SectionName, const char* KeyName,
                                      uint32_t BufferSize, char* Buffer);
KEL_API KEL_STATUS KEL_SetDwordValue(const char* SectionName, const char* KeyName, uint32_t Value);
KEL_API KEL_STATUS KEL_GetDwordValue(const char* SectionName, const char* KeyName, uint32_t* Value);
KEL_API KEL_STATUS KEL_SaveCfg(void);

/* Tracing: the mask is kept and changes nothing; what is recorded is chosen by KEL_TRACE. */
KEL_API KEL_STATUS KEL_SetTraceMask(uint32_t TraceMask);

#ifdef __cplusplus
}
#endif

#endif /* KELDLL_H */
