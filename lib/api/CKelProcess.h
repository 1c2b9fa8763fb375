// The process-wide objects, built at library load in this order and destroyed in reverse:
// the trace sink (first, so that it outlives whatever traces), the handle table, the device
// enumerator, the configuration store.
#pragma once

#include "CKelBaseObjMap.h"
#include "CKelCfg.h"
#include "CKelEnumerator.h"
#include "CKelTrace.h"
#include "CKelTraceSink.h"

class CKelProcess {
public:
    CKelBaseObjMap& Handles() { return m_handles; }
    CKelEnumerator& Enumerator() { return m_enumerator; }
    CKelCfg& Config() { return m_config; }
    CKelTrace& Trace() { return m_trace; }
    CKelTraceSink& TraceSink() { return m_traceSink; }

private:
    CKelTraceSink m_traceSink;
    CKelBaseObjMap m_handles;
    CKelEnumerator m_enumerator;
    CKelCfg m_config;
    CKelTrace m_trace;
};

// Load and unload hooks; the shared library calls them when a process loads and unloads it,
// tests call them directly. Load returns false when the library's own path cannot be found.
bool KelLibraryLoad();
void KelLibraryUnload();
// The loaded process objects, or null outside load and unload.
CKelProcess* KelProcess();
