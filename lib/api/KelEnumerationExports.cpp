// The exported functions that take no handle: version, enumeration, open, tracing.
#include "KelExportGuard.h"

namespace {
constexpr uint32_t kApiVersion = 0x00010002;  // 1.2
// The high 16 bits hold the major number and the low 16 bits the minor one: 0x0014 is 20 in
// decimal, hence 1.20.
constexpr uint32_t kDllVersion = 0x00010014;  // 1.20
}  // namespace

extern "C" {

KEL_API void KEL_GetVersion(uint32_t* ApiVersion, uint32_t* DllVersion)
{
    *ApiVersion = kApiVersion;
    *DllVersion = kDllVersion;
}

KEL_API KEL_STATUS KEL_EnumerateDevices(uint32_t* DeviceNumber)
{
    return KelWithProcess([&](CKelProcess& p) {
        return p.Enumerator().Enumerate(*DeviceNumber, p.Config());
    });
}

KEL_API KEL_STATUS KEL_GetDeviceInfo(uint32_t Index, uint32_t* BusType, char* UniqueID)
{
    return KelWithProcess([&](CKelProcess& p) {
        return p.Enumerator().GetDeviceInfo(Index, *BusType, UniqueID);
    });
}

KEL_API KEL_STATUS KEL_OpenDevice(uint32_t Index, KEL_HANDLE* Handle)
{
    return KelWithProcess([&](CKelProcess& p) {
        CKelDevice* device = nullptr;
        const KEL_STATUS status = p.Enumerator().OpenDevice(Index, device, p.Handles());
        if (status != KEL_STATUS_SUCCESS)
            return status;
        if (device == nullptr)
            return KEL_STATUS_FAILED;
        // The device's address serves as both its table key and the handle given to the caller.
        const auto key = reinterpret_cast<uintptr_t>(device);
        // The enumerator may return a device that is already in the table. Add would fail on the
        // taken key, so it is tried only when the lookup finds nothing.
        if (p.Handles().Lookup(key) == nullptr && !p.Handles().Add(key, device)) {
            // Gives back the open just made, since the caller gets no handle to close it with.
            device->Close();
            return KEL_STATUS_NO_RESOURCES;
        }
        *Handle = device;
        return KEL_STATUS_SUCCESS;
    });
}

KEL_API KEL_STATUS KEL_SetTraceMask(uint32_t TraceMask)
{
    // Uses the bare guard because a missing process still counts as success here, unlike in
    // KelWithProcess.
    return KelGuarded([&] {
        if (CKelProcess* process = KelProcess())
            process->Trace().SetMask(TraceMask);
        return KEL_STATUS_SUCCESS;
    });
}

}  // extern "C"
