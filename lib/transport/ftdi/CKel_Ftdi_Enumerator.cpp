#include "CKel_Ftdi_Enumerator.h"

KEL_STATUS CKel_Ftdi_Enumerator::Enumerate(uint32_t&, const CKelCfg&)
{
    Clear();
    return KEL_STATUS_NO_DEVICES;
}

KEL_STATUS CKel_Ftdi_Enumerator::AssignUniqueId(CKelBaseTransportProvider& provider)
{
    return provider.BusType() == KEL_BUS_FTDI ? KEL_STATUS_FAILED : KEL_STATUS_INVALID_PARAMS;
}
