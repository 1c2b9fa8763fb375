#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ostrelsim/Module.h"

namespace ostrelsim {

// Several modules at once, for hosts that enumerate more than one device.
class ModuleGroup {
public:
    // Adds count modules with the base settings on consecutive ports from base.port (base.port 0: every
    // module its own system-chosen port). With count above 1, module i (from 0) gets the serial number
    // "<base serial>-<i+1>" so that a host can tell them apart by their system string.
    void AddOnPorts(std::size_t count, const ModuleSettings& base);
    // Adds count modules on consecutive addresses from base.address (127.0.0.1, 127.0.0.2, ...), all on
    // base.port; with base.port 0 each gets its own system-chosen port. Serial numbers as AddOnPorts.
    void AddOnAddresses(std::size_t count, const ModuleSettings& base);
    void Add(const ModuleSettings& settings);

    // Starts every module; throws like Module::Start (modules started before stay running).
    void Start();
    void Stop();

    std::size_t Size() const;
    Module& operator[](std::size_t index);
    const Module& operator[](std::size_t index) const;

    // "address:port" of every module, in order.
    std::vector<std::string> Endpoints() const;

private:
    std::vector<std::unique_ptr<Module>> modules_;
};

} // namespace ostrelsim
