/*
 * Builds several modules from one base setting, set apart by port or by address, and starts and
 * stops them in the order they were added. The group owns them through pointers, so a reference
 * from operator[] stays valid while more are added.
 */
#include "ostrelsim/ModuleGroup.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace ostrelsim {

namespace {

// Modules added together tell themselves apart by serial number: "<serial>-1", "<serial>-2", ...
ModuleSettings Numbered(const ModuleSettings& base, std::size_t index, std::size_t count)
{
    ModuleSettings settings = base;
    // A single module keeps its serial number; three from "A" become "A-1", "A-2" and "A-3".
    if (count > 1)
        settings.device.serialNumber += "-" + std::to_string(index + 1);
    return settings;
}

std::string AddressPlus(const std::string& address, std::size_t offset)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    parsed.s_addr = htonl(ntohl(parsed.s_addr) + static_cast<uint32_t>(offset));
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &parsed, text, sizeof text);
    return text;
}

} // namespace

void ModuleGroup::AddOnPorts(std::size_t count, const ModuleSettings& base)
{
    for (std::size_t i = 0; i < count; ++i) {
        ModuleSettings settings = Numbered(base, i, count);
        // Base port 5000 gives 5000, 5001, 5002; port 0 stays 0, so the system picks for each
        // module.
        if (base.port != 0)
            settings.port = static_cast<uint16_t>(base.port + i);
        Add(settings);
    }
}

void ModuleGroup::AddOnAddresses(std::size_t count, const ModuleSettings& base)
{
    for (std::size_t i = 0; i < count; ++i) {
        ModuleSettings settings = Numbered(base, i, count);
        settings.address = AddressPlus(base.address, i);
        Add(settings);
    }
}

void ModuleGroup::Add(const ModuleSettings& settings) { modules_.push_back(std::make_unique<Module>(settings)); }

void ModuleGroup::Start()
{
    // An exception ends the loop with the earlier modules running; Stop() can still be called, as
    // it passes over modules that do not run.
    for (auto& module : modules_)
        module->Start();
}

void ModuleGroup::Stop()
{
    for (auto& module : modules_)
        module->Stop();
}

std::size_t ModuleGroup::Size() const { return modules_.size(); }

Module& ModuleGroup::operator[](std::size_t index) { return *modules_.at(index); }

const Module& ModuleGroup::operator[](std::size_t index) const { return *modules_.at(index); }

std::vector<std::string> ModuleGroup::Endpoints() const
{
    // Before Start, a module set to port 0 is listed with ":0".
    std::vector<std::string> endpoints;
    for (const auto& module : modules_)
        endpoints.push_back(module->Endpoint());
    return endpoints;
}

} // namespace ostrelsim
