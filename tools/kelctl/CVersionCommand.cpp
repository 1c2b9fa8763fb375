/*
 * Gathers what is known about the loaded library and prints it as one JSON object or as four lines
 * of text. It opens no session, so it works without a device.
 */
#include "CVersionCommand.h"

#include "CConfigOrigin.h"
#include "CTraceSwitch.h"
#include "KelDll.h"

namespace {

std::string Version(uint32_t version)
{
    // The major number is in the upper 16 bits and the minor in the lower: 0x0002000A gives
    // "2.10".
    return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

} // namespace

CVersionCommand::CVersionCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "version", "The library's path and versions, the configuration read and KEL_TRACE"))
{
}

void CVersionCommand::Run(CKelCtlContext& context)
{
    uint32_t api = 0;
    uint32_t dll = 0;
    KEL_GetVersion(&api, &dll);
    // Tells the setting found at startup; an empty one is still printed, as "KEL_TRACE=".
    const std::string trace = CTraceSwitch::InEffect();
    if (context.options.json) {
        CKelCtlContext::Emit({{"library", CConfigOrigin::LibraryPath()},
                              {"apiVersion", Version(api)},
                              {"dllVersion", Version(dll)},
                              {"configuration", context.ConfigurationRead()},
                              {"trace", trace}});
        return;
    }
    CKelCtlContext::Print("library: " + CConfigOrigin::LibraryPath());
    CKelCtlContext::Print("API Version " + Version(api) + ", DLL Version " + Version(dll));
    CKelCtlContext::Print("configuration: " + context.ConfigurationRead());
    CKelCtlContext::Print("KEL_TRACE=" + trace);
}
