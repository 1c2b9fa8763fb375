// The process-wide table of the setup interface's entry points, loaded on first use from the
// library's folder and released when the library unloads. It counts as unavailable unless the
// object loads and all six entry points are there.
#pragma once

#include <mutex>

#include "CKelSharedLibrary.h"
#include "KelSetupApi.h"

class CWexioSetupApi {
public:
    // The loaded table, or null when it is unavailable (loading is tried again next time).
    static const CWexioSetupApi* Get();

    PFN_SetupDiGetClassDevsA getClassDevs = nullptr;
    PFN_SetupDiDestroyDeviceInfoList destroyDeviceInfoList = nullptr;
    PFN_SetupDiEnumDeviceInterfaces enumDeviceInterfaces = nullptr;
    PFN_SetupDiGetDeviceInterfaceDetailA getDeviceInterfaceDetail = nullptr;
    PFN_CM_Get_Parent getParent = nullptr;
    PFN_CM_Get_Device_IDA getDeviceId = nullptr;

private:
    bool Load();
    void Release();

    CKelSharedLibrary m_library;
    bool m_loaded = false;
};
