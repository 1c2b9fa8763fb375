/*
 * Builds the device, configuration and string descriptors once in the constructor, from the
 * device's settings, and hands out copies of them. Get picks one by type and index from the
 * request's value; the order in which the constructor adds the strings fixes their indices.
 */
#include "FtdiDescriptors.h"

#include <algorithm>
#include <cstring>

namespace ostrelsim {

namespace {

constexpr uint8_t kDeviceType = 1;
constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kStringType = 3;
constexpr uint8_t kSerialIndex = 3;
// A string descriptor's length is one byte: at most 126 UTF-16 units.
constexpr std::size_t kMaxStringUnits = 126;

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Each byte of text becomes one little-endian UTF-16 unit whose high byte stays 0 from the
// vector's initialisation. "Ostrel" has 6 units and takes 2 + 12 = 14 bytes; 126 units take 254,
// which still fits the length byte.
std::vector<uint8_t> StringDescriptor(const std::string& text)
{
    const std::size_t units = std::min(text.size(), kMaxStringUnits);
    std::vector<uint8_t> descriptor(2 + 2 * units);
    descriptor[0] = static_cast<uint8_t>(descriptor.size());
    descriptor[1] = kStringType;
    for (std::size_t i = 0; i < units; ++i)
        descriptor[2 + 2 * i] = static_cast<uint8_t>(text[i]);
    return descriptor;
}

} // namespace

FtdiDescriptors::FtdiDescriptors(const FtdiDeviceSettings& settings)
{
    uint8_t* d = device_.data();
    d[0] = 18;
    d[1] = kDeviceType;
    PutLe16(d + 2, 0x0200);  // USB 2.0
    d[7] = 8;                // endpoint 0 packet size
    PutLe16(d + 8, settings.vendorId);
    PutLe16(d + 10, settings.productId);
    PutLe16(d + 12, settings.bcdDevice);
    d[14] = 1;
    d[15] = 2;
    // Index 0 means no string, so a device without a serial number never points at the string that
    // is not added below.
    d[16] = settings.hasSerial ? kSerialIndex : 0;
    d[17] = 1;  // configurations

    // Bytes 2 and 3 hold the total, 9 + 9 + 7 + 7 = 32; they and the array sizes must change with
    // any descriptor added here.
    static constexpr uint8_t configuration[32] = {
        9, kConfigurationType, 32, 0, 1, kConfigurationValue, 0, 0x80, 45,        // bus powered, 90 mA
        9, 4, 0, 0, 2, kInterfaceClass, 0xFF, 0xFF, 2,                           // interface 0, 2 endpoints
        7, 5, kInEndpoint, 2, 64, 0, 0,                                          // bulk IN, 64 bytes
        7, 5, kOutEndpoint, 2, 64, 0, 0};                                        // bulk OUT, 64 bytes
    std::memcpy(configuration_.data(), configuration, sizeof configuration);

    strings_.push_back({4, kStringType, 0x09, 0x04});  // US English
    strings_.push_back(StringDescriptor("Ostrel"));
    strings_.push_back(StringDescriptor("Ostrel USB measuring system"));
    if (settings.hasSerial)
        strings_.push_back(StringDescriptor(settings.serial));
}

bool FtdiDescriptors::Get(uint16_t value, uint8_t* out, std::size_t room, std::size_t& written) const
{
    const uint8_t type = static_cast<uint8_t>(value >> 8);
    const uint8_t index = static_cast<uint8_t>(value);
    const uint8_t* data = nullptr;
    std::size_t length = 0;
    if (type == kDeviceType && index == 0) {
        data = device_.data();
        length = device_.size();
    } else if (type == kConfigurationType && index == 0) {
        data = configuration_.data();
        length = configuration_.size();
    } else if (type == kStringType && index < strings_.size()) {
        data = strings_[index].data();
        length = strings_[index].size();
    } else {
        return false;
    }
    // The count is of bytes copied, not the full length: with room 9 the configuration gives 9 of
    // its 32 bytes.
    written = std::min(length, room);
    std::memcpy(out, data, written);
    return true;
}

} // namespace ostrelsim
