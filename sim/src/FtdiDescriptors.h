#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrelsim/UsbIpServer.h"

namespace ostrelsim {

// The USB descriptors of a full-speed FTDI USB-serial chip: one configuration with one vendor-specific
// interface and the bulk endpoints 0x81 (IN) and 0x02 (OUT), 64-byte packets; strings 1 (maker),
// 2 (product) and, when the device has one, 3 (serial number).
class FtdiDescriptors {
public:
    static constexpr uint8_t kInEndpoint = 0x81;
    static constexpr uint8_t kOutEndpoint = 0x02;
    static constexpr uint8_t kConfigurationValue = 1;
    static constexpr uint8_t kInterfaceClass = 0xFF;

    explicit FtdiDescriptors(const FtdiDeviceSettings& settings);

    // GET_DESCRIPTOR: wValue (type in the high byte, index in the low); writes at most room bytes and
    // returns the descriptor's length in `written`. False when the device has no such descriptor.
    bool Get(uint16_t value, uint8_t* out, std::size_t room, std::size_t& written) const;

private:
    std::array<uint8_t, 18> device_{};
    std::array<uint8_t, 32> configuration_{};
    std::vector<std::vector<uint8_t>> strings_;  // by index; string 0 is the language list
};

} // namespace ostrelsim
