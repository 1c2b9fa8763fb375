// The setup interface: a shared object of its own, loaded at run time, that lists the device
// interfaces of an interface class. Its six entry points keep the names and calling pattern of
// the system's setup functions; a failing one returns 0 (or no list) and leaves its code as the
// calling thread's last error (KelLastError.h). The driver attaches itself to the object after
// loading it, through one more entry point, and answers its listings.
#pragma once

#include <cstdint>

#include "KelGuid.h"

// Flags of SetupDiGetClassDevsA: present devices, listed as device interfaces.
constexpr uint32_t KEL_DIGCF_PRESENT = 0x02;
constexpr uint32_t KEL_DIGCF_DEVICEINTERFACE = 0x10;

// One enumerated interface (28 bytes, the size in its first field).
struct SKelDeviceInterfaceData {
    uint32_t cbSize;
    SKelGuid interfaceClass;
    uint32_t flags;
    uint32_t reserved;
};
static_assert(sizeof(SKelDeviceInterfaceData) == 28);
constexpr uint32_t KEL_DEVICE_INTERFACE_DATA_SIZE = 28;
// The first field of an interface detail record; the device path follows it.
constexpr uint32_t KEL_DEVICE_INTERFACE_DETAIL_SIZE = 5;
constexpr uint32_t KEL_DEVICE_INTERFACE_DETAIL_HEADER = 4;

// The list of device interfaces of one class ("no list": null or KEL_INVALID_DEVICE_LIST).
using HKelDeviceList = void*;
inline HKelDeviceList const KEL_INVALID_DEVICE_LIST = reinterpret_cast<HKelDeviceList>(-1);

extern "C" {
using PFN_SetupDiGetClassDevsA = HKelDeviceList (*)(const SKelGuid* classGuid,
                                                    const char* enumerator, void* parent,
                                                    uint32_t flags);
using PFN_SetupDiDestroyDeviceInfoList = int (*)(HKelDeviceList list);
using PFN_SetupDiEnumDeviceInterfaces = int (*)(HKelDeviceList list, void* deviceInfo,
                                                const SKelGuid* classGuid, uint32_t index,
                                                SKelDeviceInterfaceData* data);
using PFN_SetupDiGetDeviceInterfaceDetailA = int (*)(HKelDeviceList list,
                                                     SKelDeviceInterfaceData* data, void* detail,
                                                     uint32_t detailSize, uint32_t* requiredSize,
                                                     void* deviceInfo);
using PFN_CM_Get_Parent = uint32_t (*)(uint32_t* parent, uint32_t device, uint32_t flags);
using PFN_CM_Get_Device_IDA = uint32_t (*)(uint32_t device, char* buffer, uint32_t length,
                                           uint32_t flags);

// The driver's listing: calls `add` once per device path of the class; false if the class
// could not be listed.
using PFN_KelListInterfaces = bool (*)(const SKelGuid* classGuid,
                                       void (*add)(void* context, const char* path),
                                       void* context);
// The entry point through which the driver attaches its listing.
using PFN_KelAttachDriver = void (*)(PFN_KelListInterfaces list);
}

constexpr const char* KEL_ATTACH_DRIVER_ENTRY = "KelAttachDriver";

// The setup interface's file name, in the library's folder.
constexpr const char* KEL_SETUP_LIBRARY_NAME = "libKelSetupApi.so";
