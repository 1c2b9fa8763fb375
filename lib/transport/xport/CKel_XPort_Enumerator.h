// Finds the XPort modules listed in the "XPort" section of the configuration: every listed
// address gets a provider of its own, which sends the discovery frame in each of EnumRetry + 1
// passes; the modules that answer are listed.
#pragma once

#include "CKelBaseEnumerator.h"

class CKel_XPort_Connection;

class CKel_XPort_Enumerator : public CKelBaseEnumerator {
public:
    KEL_STATUS Enumerate(uint32_t& count, const CKelCfg& cfg) override;
    KEL_STATUS AssignUniqueId(CKelBaseTransportProvider& provider) override;

private:
    // The records of every "Address%d" and "Range%d" entry, if the link is switched on.
    static void CollectCandidates(const CKelCfg& cfg, CBaseSet<CKel_XPort_Connection>& records);
    // One provider per record, set up for probing; the result is the last unique id status, or
    // KEL_STATUS_FAILED if no provider got that far.
    KEL_STATUS SetUpProviders(const CKelCfg& cfg, CBaseSet<CKel_XPort_Connection>& records,
                              CBaseSet<CKelBaseTransportProvider>& probes);
    // Probes in EnumRetry + 1 passes; the providers that answer move to `answered`.
    void Discover(const CKelCfg& cfg, CBaseSet<CKelBaseTransportProvider>& probes,
                  CBaseSet<CKelBaseTransportProvider>& answered);
};
