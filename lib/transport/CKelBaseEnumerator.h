// Finder of one link's devices. The found list holds one provider per device found by the latest
// enumeration; the kept list holds providers set aside while a device object still uses them, so
// that an enumeration never destroys a provider in use and an open device is listed again with
// its own provider when its module answers again.
#pragma once

#include <cstdint>

#include "CBaseSet.h"
#include "CKelBaseTransportProvider.h"
#include "KelDll.h"

class CKelCfg;

class CKelBaseEnumerator {
public:
    CKelBaseEnumerator() = default;
    virtual ~CKelBaseEnumerator() = default;
    CKelBaseEnumerator(const CKelBaseEnumerator&) = delete;
    CKelBaseEnumerator& operator=(const CKelBaseEnumerator&) = delete;

    // Moves providers in use to the kept list, then destroys the rest of the found list.
    virtual void Clear();
    // Rebuilds the found list; KEL_STATUS_NO_DEVICES, count unwritten, when nothing is configured.
    virtual KEL_STATUS Enumerate(uint32_t& count, const CKelCfg& cfg) = 0;
    // Bus type and all 40 bytes of the id field of found device `index`.
    KEL_STATUS GetDeviceInfo(uint32_t index, uint32_t& busType, char* uniqueId) const;
    // The provider to open for found device `index`: KEL_STATUS_FAILED for a bad index,
    // KEL_STATUS_NOT_INITIALIZED for one without a unique id.
    KEL_STATUS GetProviderToOpen(uint32_t index, CKelBaseTransportProvider*& provider) const;
    virtual KEL_STATUS AssignUniqueId(CKelBaseTransportProvider& provider) = 0;
    uint32_t FoundCount() const { return static_cast<uint32_t>(m_found.Count()); }

protected:
    // Lists the candidates that answered this enumeration's probes. A kept provider still in use
    // takes the place of an answered candidate that bears its unique id (the candidate is
    // destroyed), so an open device keeps its provider; one whose device did not answer stays
    // kept and unlisted. Kept providers no longer in use are destroyed.
    void ListAnswered(CBaseSet<CKelBaseTransportProvider>& answered);

    CBaseSet<CKelBaseTransportProvider> m_found;
    CBaseSet<CKelBaseTransportProvider> m_kept;
};
