/*
 * Loads the setup library and resolves its entry points into one shared table. Get runs Load under
 * a lock until it succeeds once; from then on the table no longer changes, so callers can use it
 * without the lock.
 */
#include "CWexioSetupApi.h"

#include "KelUsbDriver.h"

namespace {

template <typename Entry>
bool Bind(const CKelSharedLibrary& library, const char* name, Entry& entry)
{
    entry = reinterpret_cast<Entry>(library.Symbol(name));
    return entry != nullptr;
}

}  // namespace

const CWexioSetupApi* CWexioSetupApi::Get()
{
    static std::mutex lock;
    static CWexioSetupApi table;
    std::lock_guard<std::mutex> guard(lock);
    return table.m_loaded || table.Load() ? &table : nullptr;
}

bool CWexioSetupApi::Load()
{
    char path[4096];
    const bool bound =
        m_library.Open(KelPathBesideLibrary(KEL_SETUP_LIBRARY_NAME, path, sizeof path)) &&
        Bind(m_library, "SetupDiGetClassDevsA", getClassDevs) &&
        Bind(m_library, "SetupDiDestroyDeviceInfoList", destroyDeviceInfoList) &&
        Bind(m_library, "SetupDiEnumDeviceInterfaces", enumDeviceInterfaces) &&
        Bind(m_library, "SetupDiGetDeviceInterfaceDetailA", getDeviceInterfaceDetail) &&
        Bind(m_library, "CM_Get_Parent", getParent) &&
        Bind(m_library, "CM_Get_Device_IDA", getDeviceId) && KelAttachUsbDriver(m_library);
    if (!bound)
        Release();
    m_loaded = bound;
    return bound;
}

void CWexioSetupApi::Release()
{
    // A failed load may have filled some entries already; clearing them leaves no pointer into the
    // closed library.
    m_library.Close();
    getClassDevs = nullptr;
    destroyDeviceInfoList = nullptr;
    enumDeviceInterfaces = nullptr;
    getDeviceInterfaceDetail = nullptr;
    getParent = nullptr;
    getDeviceId = nullptr;
}
