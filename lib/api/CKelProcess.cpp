#include "CKelProcess.h"

#include <cstdio>
#include <new>
#include <string>

#include "CKelDevice.h"
#include "CKelRegistryKey.h"
#include "KelModulePath.h"
#include "KelProfile.h"

namespace {

CKelProcess* g_process = nullptr;

constexpr uint32_t kSystemNameSize = 32;
constexpr uint32_t kTraceFileSize = 80;

// The trace settings from "Software\<SystemName>\KEL"; the defaults stand for whatever is
// missing. The key is opened for reading only: nothing here writes to it, and asking for write
// access would make every user without that right lose all the settings.
SKelTraceSettings ReadTraceSettings(EKelFileRead& iniRead)
{
    SKelTraceSettings settings;
    char systemName[kSystemNameSize] = {};
    KelGetPrivateProfileString("Registry", "SystemName", "KEL", systemName, kSystemNameSize,
                               KelStartupIniPath(), &iniRead);
    if (systemName[0] == '\0')
        return settings;
    const std::string path = std::string("Software\\") + systemName + "\\KEL";
    CKelRegistryKey key;
    if (!key.Open(path.c_str()))
        return settings;
    key.QueryDword("KEL_TRACE_MASK", settings.mask);
    key.QueryDword("KEL_TRACE_FEATURES", settings.features);
    key.QueryDword("KEL_TRACE_TARGET", settings.target);
    char file[kTraceFileSize] = {};
    if (key.QueryString("KEL_TRACE_FILE", file, kTraceFileSize))
        settings.file = file;
    return settings;
}

// "Kel.cfg" in the folder of the library's own file.
std::string ConfigPathBeside(const std::string& modulePath)
{
    const size_t slash = modulePath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1)) +
           "Kel.cfg";
}

// A settings file over its size limit is passed over like a missing one, but not silently.
void ReportTooLarge(CKelTrace& trace, EKelFileRead read, const char* what)
{
    if (read == EKelFileRead::TooLarge)
        trace.Report(what);
}

}  // namespace

CKelProcess* KelProcess()
{
    return g_process;
}

bool KelLibraryLoad()
{
    if (g_process != nullptr)
        return true;
    try {
        g_process = new CKelProcess();
        CKelTrace& trace = g_process->Trace();
        EKelFileRead iniRead = EKelFileRead::NotOpened;
        trace.Init(ReadTraceSettings(iniRead));
        ReportTooLarge(trace, iniRead, "kel.ini is over its size limit; SystemName not read");
        const std::string modulePath = KelGetModulePath();
        if (modulePath.empty())
            return false;
        EKelFileRead cfgRead = EKelFileRead::NotOpened;
        g_process->Config().Load(ConfigPathBeside(modulePath).c_str(), &cfgRead);
        ReportTooLarge(trace, cfgRead, "Kel.cfg is over its size limit; not loaded");
        return true;
    } catch (...) {
        return g_process != nullptr;
    }
}

void KelLibraryUnload()
{
    if (g_process == nullptr)
        return;
    try {
        CKelBaseObjMap& handles = g_process->Handles();
        uintptr_t key = 0;
        CKelBaseObj* object = nullptr;
        for (bool more = handles.GetFirst(key, object); more; more = handles.GetNext(key, object)) {
            if (auto* device = dynamic_cast<CKelDevice*>(object))
                device->Stop();
        }
        // Every open is given up, so that a device opened several times is destroyed too
        // instead of outliving the links it is bound to.
        while (handles.GetFirst(key, object)) {
            auto* device = dynamic_cast<CKelDevice*>(object);
            handles.RemoveValue(object);
            while (device != nullptr && !device->Close()) {
            }
        }
        g_process->Enumerator().TearDown();
        g_process->Trace().Shutdown();
    } catch (...) {
        // Unloading goes on: the process objects are destroyed below in any case.
    }
    delete g_process;
    g_process = nullptr;
}
