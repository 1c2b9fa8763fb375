/*
 * Lists the enumerated devices as a table or as JSON. A failed enumeration becomes a failure whose
 * message names the configuration and the bus switches in effect in the store, to show where to
 * look. A device whose info cannot be read throws from the list's constructor, before anything is
 * printed.
 */
#include "CListCommand.h"

#include <cstdio>

#include "CConfigStore.h"
#include "CKelDeviceList.h"
#include "CKelFailure.h"

namespace {

// "XPort=ON FTDI=OFF" from the [System] section of the store, "(unset)" for a missing switch.
std::string SystemSwitches()
{
    const CConfigStore::TSections store = CConfigStore::Read();
    const auto system = store.find("System");
    std::string text;
    for (const char* link : {"XPort", "FTDI"}) {
        std::string value = "(unset)";
        // The section test comes first, because the end iterator must not be dereferenced.
        if (system != store.end() && system->second.count(link) != 0)
            value = system->second.at(link);
        text += std::string(text.empty() ? "" : " ") + link + "=" + value;
    }
    return text;
}

} // namespace

CListCommand::CListCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand("list", "List the devices the library finds: number, bus "
                                                "type and unique id"))
{
}

void CListCommand::Run(CKelCtlContext& context)
{
    const CKelDeviceList list;
    nlohmann::json devices = nlohmann::json::array();
    for (const SKelDeviceEntry& device : list.Devices())
        devices.push_back({{"number", device.number},
                           {"bus", device.BusName()},
                           {"busType", device.busType},
                           {"uniqueId", device.uniqueId}});
    // The JSON goes out before the status is checked, so a script gets an empty "devices" array
    // along with the error exit code.
    if (context.options.json)
        CKelCtlContext::Emit({{"devices", devices}});
    if (list.Status() != KEL_STATUS_SUCCESS)
        throw CKelFailure("list: no device found (configuration " + context.ConfigurationRead() +
                              ", [System] " + SystemSwitches() + ")",
                          list.Status());
    if (context.options.json)
        return;
    CKelCtlContext::Print("NUMBER  BUS    UNIQUE ID");
    for (const SKelDeviceEntry& device : list.Devices()) {
        char line[128];
        // The widths match the heading: six characters and two blanks for the number, five and two
        // for the bus. An overlong id is cut at the buffer's end.
        std::snprintf(line, sizeof line, "%-6u  %-5s  %s", device.number, device.BusName().c_str(),
                      device.uniqueId.c_str());
        CKelCtlContext::Print(line);
    }
}
