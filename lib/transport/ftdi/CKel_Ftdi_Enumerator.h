// Finds the USB devices built on an FTDI chip: through the device-interface classes that the
// configuration lists ("FTDI", "Guid1", "Guid2", ...), each device confirmed by the discovery
// frame. A device found under two classes is listed once. An open device that is found again
// keeps its provider (and so its device object) and is not probed, since its reader owns the
// device's IN pipe; one not found again stays out of the list while its device object holds
// its provider.
#pragma once

#include "CBaseSet.h"
#include "CKelBaseEnumerator.h"

class CKel_Ftdi_Connection;

class CKel_Ftdi_Enumerator : public CKelBaseEnumerator {
public:
    KEL_STATUS Enumerate(uint32_t& count, const CKelCfg& cfg) override;
    KEL_STATUS AssignUniqueId(CKelBaseTransportProvider& provider) override;

private:
    using Providers = CBaseSet<CKelBaseTransportProvider>;

    // The classes of the configuration; the last SetClass result.
    static KEL_STATUS CollectClasses(const CKelCfg& cfg, CBaseSet<CKel_Ftdi_Connection>& classes);
    // One candidate per interface of the class that opens and reads its descriptors.
    void AddClassCandidates(const CKel_Ftdi_Connection& classRecord, const CKelCfg& cfg,
                            Providers& candidates);
    CKelBaseTransportProvider* MakeCandidate(CKel_Ftdi_Connection* record, uint32_t sendSize,
                                             uint32_t receiveSize);
    static void RemoveDuplicates(Providers& candidates);
    // Kept providers whose devices were found again go back into the list (their candidates
    // are destroyed); kept providers no longer in use are destroyed.
    void GiveKeptBack(Providers& candidates);
    // The discovery passes; the candidates that answered move to `answered`. The last check's
    // result.
    static KEL_STATUS Discover(const CKelCfg& cfg, Providers& candidates, Providers& answered);
};
