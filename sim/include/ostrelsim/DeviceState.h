#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ostrelsim {

// Bits of the measurement status word that 0x44 answers (32-bit little-endian, first 4 reply bytes).
enum StatusBit : uint32_t {
    kTrigger1Active = 1u << 0,
    kTrigger1WasActive = 1u << 1,     // activated at least once since trigger 1 was defined
    kTrigger1EventOccurred = 1u << 2, // at least one trigger event since the last activation
    kDyn1Active = 1u << 4,            // recording: values are being measured
    kDyn1WasActive = 1u << 5,         // recorded at least once since the measurement was defined
    kDyn1ValueMeasured = 1u << 6,     // at least one value measured
    kDyn1ReadingActive = 1u << 7,     // the host has started reading and measured values remain unread
    kDyn1BufferFull = 1u << 8,        // the defined number of values has been measured
};

// The device clock as last set with 0x3A.
struct DeviceClock {
    bool set = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// A snapshot of the device model, taken with Module::State.
struct DeviceState {
    uint32_t statusWord = 0;
    std::vector<uint32_t> channelList;  // probe numbers of channel list 1, ascending
    uint32_t valuesDefined = 0;         // number of values of dynamic measurement 1, 0 = not defined
    uint32_t valuesMeasured = 0;        // per listed probe
    uint32_t valuesRead = 0;            // per listed probe, delivered in 0x60 records
    std::array<uint8_t, 64> outputs{};  // last output bytes received on 0x42
    DeviceClock clock;
};

} // namespace ostrelsim
