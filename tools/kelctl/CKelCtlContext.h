// What every kelctl command shares: the global options, the signal watch and the output.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "CSignalWatch.h"

struct SKelCtlOptions {
    std::string config;  // --config FILE, empty for the file the library read at load
    std::string trace;   // --trace LEVEL[:FILE]
    bool json = false;   // --json
};

class CKelCtlContext {
public:
    SKelCtlOptions options;
    CSignalWatch* signals = nullptr;

    // One JSON document on standard output.
    static void Emit(const nlohmann::json& value);
    // A line on standard output; throws CKelFailure when standard output is gone.
    static void Print(const std::string& line);
    // "<file> (--config)", "<file>" read at load, or a note that none was found.
    std::string ConfigurationRead() const;
    // Ends the command with CKelFailure when SIGINT or SIGTERM has arrived.
    void ThrowIfInterrupted(const std::string& what) const;
};
