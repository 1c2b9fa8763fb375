#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrelsim/ModuleGroup.h"

namespace ostrelsim {

// The options of the ostrel-sim program.
struct CommandLine {
    // One entry per --xport (127.0.0.1:10001 when none is given).
    std::vector<std::pair<std::string, uint16_t>> xports;
    std::size_t count = 1;      // modules per --xport
    bool byAddress = false;     // spread them over consecutive addresses instead of ports
    ModuleSettings base;        // device and fault options for every module
    bool verbose = false;
    bool printCfg = false;
    bool help = false;
    uint32_t enumTimeoutMs = 100;
    uint32_t enumRetry = 1;

    // Throws std::invalid_argument naming the offending option.
    static CommandLine Parse(int argc, const char* const* argv);
    static std::string Help();
    // Adds the modules the options describe.
    void AddModulesTo(ModuleGroup& group) const;
};

} // namespace ostrelsim
