/*
 * Takes one snapshot of the connected devices while it is constructed. Entries are stored in
 * enumeration order, so an entry's index equals its device number.
 */
#include "CKelDeviceList.h"

#include "CKelFailure.h"

std::string SKelDeviceEntry::BusName() const
{
    switch (busType) {
    case KEL_BUS_XPORT: return "XPort";
    case KEL_BUS_FTDI: return "FTDI";
    default: return std::to_string(busType);
    }
}

CKelDeviceList::CKelDeviceList()
{
    uint32_t count = 0;
    m_status = KEL_EnumerateDevices(&count);
    // The list stays empty here, and the caller has to look at Status() to learn why.
    if (m_status != KEL_STATUS_SUCCESS)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        SKelDeviceEntry entry;
        entry.number = i;
        char id[KEL_MAX_UNIQUEID_SIZE] = {};
        const KEL_STATUS status = KEL_GetDeviceInfo(i, &entry.busType, id);
        if (status != KEL_STATUS_SUCCESS)
            throw CKelFailure("device info of device " + std::to_string(i), status);
        // Guarantees an end of string even if the id fills the whole buffer.
        id[KEL_MAX_UNIQUEID_SIZE - 1] = '\0';
        entry.uniqueId = id;
        m_devices.push_back(entry);
    }
}
