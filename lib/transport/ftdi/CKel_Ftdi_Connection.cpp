/*
 * Turns the raw facts about one USB interface into record fields. Each setter here clears or
 * overwrites its own fields first, so a refused call leaves none of the previous device's text
 * behind.
 */
#include "CKel_Ftdi_Connection.h"

#include <cstring>
#include <new>

#include "KelLittleEndian.h"

KEL_STATUS CKel_Ftdi_Connection::SetClass(const char* text)
{
    m_class = SKelGuid{};
    if (text == nullptr || std::strlen(text) != KEL_GUID_TEXT_LENGTH)
        return KEL_STATUS_INVALID_PARAMS;
    KelGuidFromString(text, m_class);
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKel_Ftdi_Connection::SetPath(const char* path)
{
    m_path.clear();
    m_pathSerial.clear();
    if (path == nullptr)
        return KEL_STATUS_INVALID_PARAMS;
    const char* pid = std::strstr(path, "pid");
    // The search runs left to right from "pid" and is case-sensitive:
    // "usb#vid_1234&pid_00ab#S7#{...}" gives the serial "S7". A path without the second "#" is
    // refused before anything is stored.
    const char* open = pid != nullptr ? std::strchr(pid, '#') : nullptr;
    const char* close = open != nullptr ? std::strchr(open + 1, '#') : nullptr;
    if (close == nullptr)
        return KEL_STATUS_INVALID_PARAMS;
    try {
        m_path = path;
        m_pathSerial.assign(open + 1, close);
    } catch (const std::bad_alloc&) {
        m_path.clear();
        return KEL_STATUS_NO_RESOURCES;
    }
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKel_Ftdi_Connection::SetIds(const uint8_t (&device)[kDeviceDescriptorSize],
                                        const uint8_t (&serial)[kStringDescriptorSize])
{
    m_vendorId = KelGetLe16(device + 8);
    m_productId = KelGetLe16(device + 10);
    m_release = KelGetLe16(device + 12);
    // Unit 0 is the descriptor's own head, so the loop starts at 1. A bLength of 10 gives 5 units
    // and reads bytes 2, 4, 6 and 8; a bLength of 2 gives a serial that is present but empty.
    m_descriptorSerial.clear();
    // At most 126 units after the 2-byte head: all inside the 256-byte buffer.
    const uint32_t units = serial[0] / 2u;
    m_hasDescriptorSerial = units != 0;
    try {
        for (uint32_t i = 1; i < units; ++i)
            m_descriptorSerial.push_back(static_cast<char>(serial[2 * i]));
    } catch (const std::bad_alloc&) {
        m_hasDescriptorSerial = false;
        return KEL_STATUS_NO_RESOURCES;
    }
    return KEL_STATUS_SUCCESS;
}
