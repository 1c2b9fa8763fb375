// Device I/O of the USB driver: a device opened as a file by its device path, the driver's I/O
// control requests (KelUsbCodes.h) on a handle, and overlapped reads and writes of a handle
// bound to a bulk pipe, each completing on its own CKelOverlapped. Every handle open on one
// device shares that device's one connection to it.
//
// Results: 0 when done at once, KEL_ERROR_IO_PENDING when the overlapped record completes
// later, otherwise the code of the failure. Once the device has gone, every outstanding and
// every later request ends with KEL_USB_DEVICE_REMOVED.
#pragma once

#include <cstdint>

#include "CKelOverlapped.h"

struct SKelDeviceFile;
using HKelDevice = SKelDeviceFile*;

// KEL_ERROR_FILE_NOT_FOUND for a path that names no device the driver listed or a device that
// cannot be reached.
uint32_t KelOpenDeviceFile(const char* path, HKelDevice& handle);
// Closing a handle cancels its outstanding transfers; their buffers are not touched again.
void KelCloseDeviceFile(HKelDevice handle);

uint32_t KelDeviceIoControl(HKelDevice handle, uint32_t code, const void* input,
                            uint32_t inputLength, void* output, uint32_t outputLength,
                            uint32_t* returned, CKelOverlapped& overlapped);
uint32_t KelReadFile(HKelDevice handle, void* data, uint32_t length, CKelOverlapped& overlapped);
uint32_t KelWriteFile(HKelDevice handle, const void* data, uint32_t length,
                      CKelOverlapped& overlapped);
// The result of an overlapped transfer; KEL_ERROR_IO_INCOMPLETE while it is outstanding and
// `wait` is false.
uint32_t KelGetOverlappedResult(HKelDevice handle, CKelOverlapped& overlapped,
                                uint32_t& transferred, bool wait);
// Cancels every outstanding transfer of the handle; each still completes (aborted or done).
uint32_t KelCancelIo(HKelDevice handle);
