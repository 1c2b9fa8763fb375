#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ostrelsim {

// How fast the dynamic measurement engine produces samples once trigger 1 is active.
enum class SampleTiming {
    // Samples follow the clock: time mode one per period, position mode one per threshold that the
    // moving trigger channel has passed.
    RealTime,
    // Every sample the definition allows exists as soon as the trigger is activated, so a recording
    // is limited only by how fast the host asks (end-to-end tests of long recordings).
    Immediate,
};

// The simulated measuring system. May be changed at run time with Module::SetDevice.
struct DeviceSettings {
    // Probes T1..Tn: values in 0x40, status bytes in 0x38, valid entries of the channel list (1..256).
    uint32_t probeCount = 48;
    // 0x40 answers StaticTestValue(probe) instead of the time-dependent StaticValue(probe, ms).
    bool staticTestMode = false;
    // 0x38: this probe (1-based; 0 = none) reports faultCode, every other probe 0 (good).
    uint32_t faultyProbe = 0;
    uint8_t faultCode = 0x1F;
    // 0x42: input n follows output n; otherwise the inputs are fixedInputs (input 1 = bit 0 of byte 0).
    bool mirrorInputs = true;
    std::array<uint8_t, 16> fixedInputs{};
    // Largest reply datagram in bytes (clamped to 64..16384); dynamic records carry as many values as fit.
    uint32_t maxReplySize = 800;
    // Replies carry try echo flag 1 and the request's try index; off: flag 0.
    bool echoTryIndex = true;
    SampleTiming sampleTiming = SampleTiming::RealTime;
    // Position mode: probe n moves n * positionSpeed position units per millisecond from 0 at activation.
    double positionSpeed = 10.0;
    // Largest number of values a dynamic measurement may be defined with.
    uint32_t maxDynamicValues = 10'000'000;
    // The system string answered on 0x05: "#<deviceName>;<firmwareVersion>;<serialNumber>#".
    std::string deviceName = "Ostrel-Sim";
    std::string firmwareVersion = "V1.20";
    std::string serialNumber = "SIM-0001";
};

} // namespace ostrelsim
