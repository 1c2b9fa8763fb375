#include "CKelProcess.h"

#include <cstdio>
#include <new>
#include <string>

#include "CKelCfgSearchPath.h"
#include "CKelDevice.h"
#include "CKelRegistryKey.h"
#include "KelModulePath.h"
#include "KelProfile.h"
#include "KelStartupTrace.h"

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
    KelStartupTrace::SettingsFile("kel.ini", KelStartupIniPath(), iniRead);
    if (systemName[0] == '\0')
        return settings;
    const std::string path = std::string("Software\\") + systemName + "\\KEL";
    CKelRegistryKey key;
    const bool opened = key.Open(path.c_str());
    KelStartupTrace::SettingsFile("registry", CKelRegistryKey::FilePath(), key.FileRead());
    KEL_TRACE(EKelTraceLevel::Info, nullptr, "load: registry key %s %s", path.c_str(),
              opened ? "found" : "not found");
    if (!opened)
        return settings;
    key.QueryDword("KEL_TRACE_MASK", settings.mask);
    key.QueryDword("KEL_TRACE_FEATURES", settings.features);
    key.QueryDword("KEL_TRACE_TARGET", settings.target);
    char file[kTraceFileSize] = {};
    if (key.QueryString("KEL_TRACE_FILE", file, kTraceFileSize))
        settings.file = file;
    return settings;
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
        g_process->TraceSink().Start(CKelTraceOption::FromEnvironment());
        CKelTrace& trace = g_process->Trace();
        EKelFileRead iniRead = EKelFileRead::NotOpened;
        trace.Init(ReadTraceSettings(iniRead));
        ReportTooLarge(trace, iniRead, "kel.ini is over its size limit; SystemName not read");
        const std::string modulePath = KelGetModulePath();
        KEL_TRACE(EKelTraceLevel::Info, nullptr, "load: library %s", modulePath.c_str());
        if (modulePath.empty())
            return false;
        const CKelCfgSearchPath search(modulePath, KelProcessCfgEnvironment());
        size_t place = 0;
        const EKelFileRead cfgRead = search.LoadFirst(g_process->Config(), &place);
        KelStartupTrace::ConfigSearch(search, place, cfgRead);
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
        KEL_TRACE(EKelTraceLevel::Info, nullptr, "unload");
        // No thread of the sink's is left behind once the library is gone.
        g_process->TraceSink().Stop();
    } catch (...) {
        // Unloading goes on: the process objects are destroyed below in any case.
    }
    delete g_process;
    g_process = nullptr;
}
