// Where one FTDI device is: the interface class it was found under, its device path with the
// serial part of that path, its USB ids, its serial-number string if it has one, and the
// latency timer to program into the chip.
#pragma once

#include <cstdint>
#include <string>

#include "CKelBaseConnection.h"
#include "KelDll.h"
#include "KelGuid.h"

class CKel_Ftdi_Connection : public CKelBaseConnection {
public:
    static constexpr uint32_t kDeviceDescriptorSize = 18;
    static constexpr uint32_t kStringDescriptorSize = 256;
    static constexpr uint8_t kDefaultLatencyMs = 3;

    CKel_Ftdi_Connection() : CKelBaseConnection(KEL_BUS_FTDI) {}
    ~CKel_Ftdi_Connection() override = default;

    // The class in registry text form, exactly 38 characters (else KEL_STATUS_INVALID_PARAMS
    // and the class stays all zero); a text that does not convert leaves it zero too.
    KEL_STATUS SetClass(const char* text);
    void SetClass(const SKelGuid& classGuid) { m_class = classGuid; }
    // The path serial is the text between the "#" after the first "pid" and the next "#".
    KEL_STATUS SetPath(const char* path);
    // Ids from the device descriptor (little-endian bytes 8 to 13), the serial from the
    // 256-byte string descriptor buffer: bLength / 2 - 1 UTF-16 units narrowed to their low
    // byte, none when bLength / 2 is 0.
    KEL_STATUS SetIds(const uint8_t (&device)[kDeviceDescriptorSize],
                      const uint8_t (&serial)[kStringDescriptorSize]);
    void SetLatency(uint8_t latencyMs) { m_latency = latencyMs; }

    const SKelGuid& Class() const { return m_class; }
    const std::string& Path() const { return m_path; }
    const std::string& PathSerial() const { return m_pathSerial; }
    uint16_t VendorId() const { return m_vendorId; }
    uint16_t ProductId() const { return m_productId; }
    uint16_t Release() const { return m_release; }
    bool HasDescriptorSerial() const { return m_hasDescriptorSerial; }
    const std::string& DescriptorSerial() const { return m_descriptorSerial; }
    uint8_t Latency() const { return m_latency; }

private:
    SKelGuid m_class;
    std::string m_path;
    std::string m_pathSerial;
    uint16_t m_vendorId = 0;
    uint16_t m_productId = 0;
    uint16_t m_release = 0;
    bool m_hasDescriptorSerial = false;
    std::string m_descriptorSerial;
    uint8_t m_latency = kDefaultLatencyMs;
};
