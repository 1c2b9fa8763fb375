// Codes of the USB driver and of the driver access layer above it, the driver's I/O control
// requests, and the system codes that device I/O reports.
#pragma once

#include <cstdint>

// Driver layer (32-bit, beside the system's own codes, which pass through unchanged).
constexpr uint32_t KEL_USB_NO_MEMORY = 0xE0000100;
constexpr uint32_t KEL_USB_NO_DETAIL = 0xE0001000;
constexpr uint32_t KEL_USB_CONFIGURED = 0xE0001005;
constexpr uint32_t KEL_USB_DEVICE_REMOVED = 0xE000100A;
constexpr uint32_t KEL_USB_TIMEOUT = 0xE000100C;
constexpr uint32_t KEL_USB_PATH_NOT_FOUND = 0xE0001100;
constexpr uint32_t KEL_USB_NOT_OPEN = 0xE0001102;
constexpr uint32_t KEL_USB_NO_MORE_INTERFACES = 0xE0001104;
constexpr uint32_t KEL_USB_INVALID_ARGUMENT = 0xE0001105;
constexpr uint32_t KEL_USB_NO_SETUP_API = 0xE0001106;
constexpr uint32_t KEL_USB_ALREADY_OPEN = 0xE0001107;

// The driver's I/O control requests.
constexpr uint32_t KEL_IOCTL_GET_DESCRIPTOR = 0x80942006;
constexpr uint32_t KEL_IOCTL_SET_CONFIGURATION = 0x80942024;
constexpr uint32_t KEL_IOCTL_UNCONFIGURE = 0x80942028;
constexpr uint32_t KEL_IOCTL_VENDOR_IN = 0x80942032;
constexpr uint32_t KEL_IOCTL_VENDOR_OUT = 0x80942035;
constexpr uint32_t KEL_IOCTL_DRIVER_INFO = 0x8094206c;
constexpr uint32_t KEL_IOCTL_BIND_PIPE = 0x80942078;
constexpr uint32_t KEL_IOCTL_UNBIND_PIPE = 0x8094207c;
constexpr uint32_t KEL_IOCTL_RESET_PIPE = 0x80942080;
constexpr uint32_t KEL_IOCTL_ABORT_PIPE = 0x80942084;

// Record sizes of those requests.
constexpr uint32_t KEL_GET_DESCRIPTOR_INPUT = 8;
constexpr uint32_t KEL_SET_CONFIGURATION_INPUT = 260;
constexpr uint32_t KEL_VENDOR_REQUEST_INPUT = 18;
constexpr uint32_t KEL_DRIVER_INFO_OUTPUT = 12;

// System codes as device I/O reports them.
constexpr uint32_t KEL_ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t KEL_ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t KEL_ERROR_INVALID_HANDLE = 6;
constexpr uint32_t KEL_ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t KEL_ERROR_GEN_FAILURE = 31;
constexpr uint32_t KEL_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t KEL_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t KEL_ERROR_BUSY = 170;
constexpr uint32_t KEL_ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t KEL_ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t KEL_ERROR_IO_INCOMPLETE = 996;
constexpr uint32_t KEL_ERROR_IO_PENDING = 997;
