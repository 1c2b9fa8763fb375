// The devices the library finds, numbered as KEL_GetDeviceInfo numbers them (from 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KelDll.h"

struct SKelDeviceEntry {
    uint32_t number = 0;
    uint32_t busType = 0;
    std::string uniqueId;

    // "XPort", "FTDI" or the bus type's number.
    std::string BusName() const;
};

class CKelDeviceList {
public:
    // KEL_EnumerateDevices and KEL_GetDeviceInfo of each device; the status of a failed
    // enumeration is kept (KEL_STATUS_NO_DEVICES when none answers), a failed info throws.
    CKelDeviceList();

    KEL_STATUS Status() const { return m_status; }
    const std::vector<SKelDeviceEntry>& Devices() const { return m_devices; }

private:
    KEL_STATUS m_status = KEL_STATUS_SUCCESS;
    std::vector<SKelDeviceEntry> m_devices;
};
