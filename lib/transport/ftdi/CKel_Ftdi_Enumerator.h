// Finds the USB devices built on an FTDI chip. USB access is not there yet, so it finds none.
#pragma once

#include "CKelBaseEnumerator.h"

class CKel_Ftdi_Enumerator : public CKelBaseEnumerator {
public:
    // Sets providers still in use aside, then reports that there is nothing to search.
    KEL_STATUS Enumerate(uint32_t& count, const CKelCfg& cfg) override;
    // KEL_STATUS_INVALID_PARAMS for another link's provider; KEL_STATUS_FAILED for this link's,
    // as no FTDI connection record can be formatted yet.
    KEL_STATUS AssignUniqueId(CKelBaseTransportProvider& provider) override;
};
