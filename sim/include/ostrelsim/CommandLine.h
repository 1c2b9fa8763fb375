#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrelsim/KelCfgText.h"
#include "ostrelsim/ModuleGroup.h"
#include "ostrelsim/UsbIpServer.h"

namespace ostrelsim {

// The options of the ostrel-sim program.
struct CommandLine {
    // One entry per --xport (127.0.0.1:10001 when neither --xport nor --usbip is given).
    std::vector<std::pair<std::string, uint16_t>> xports;
    // One USB/IP server per --usbip.
    std::vector<std::pair<std::string, uint16_t>> usbips;
    std::size_t count = 1;      // modules per --xport, devices per --usbip
    bool byAddress = false;     // spread them over consecutive addresses instead of ports
    ModuleSettings base;        // device and fault options for every module
    bool verbose = false;
    bool printCfg = false;
    bool help = false;
    uint32_t enumTimeoutMs = 100;
    uint32_t enumRetry = 1;
    // Serial-number string of the first virtual FTDI device; the others count on from it.
    std::string usbSerial = "SIM00001";
    // Devices (1-based, on every server) without a serial-number string.
    std::vector<std::size_t> withoutSerial;
    std::string usbGuid = kDefaultFtdiGuid;

    // Throws std::invalid_argument naming the offending option.
    static CommandLine Parse(int argc, const char* const* argv);
    static std::string Help();
    // Adds the modules the options describe.
    void AddModulesTo(ModuleGroup& group) const;
    // The USB/IP servers the options describe.
    std::vector<UsbIpServerSettings> UsbIpServers() const;
};

} // namespace ostrelsim
