/*
 * Connects the setup library to the USB driver in this process: attaching hands the library a
 * listing function, which asks the driver singleton for the paths of one interface class when
 * called.
 */
#include "KelUsbDriver.h"


#include "CKelUsbDriver.h"
#include "KelSecureEnvironment.h"
#include "KelSetupApi.h"

namespace {

bool ListInterfaces(const SKelGuid* classGuid, void (*add)(void* context, const char* path),
                    void* context)
{
    if (classGuid == nullptr || add == nullptr)
        return false;
    // A throw after some paths were added still answers false, so the caller must then discard
    // what its context collected.
    try {
        for (const std::string& path : CKelUsbDriver::Instance().ListClass(*classGuid))
            add(context, path.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool KelAttachUsbDriver(const CKelSharedLibrary& setupLibrary)
{
    auto attach = reinterpret_cast<PFN_KelAttachDriver>(
        setupLibrary.Symbol(KEL_ATTACH_DRIVER_ENTRY));
    if (attach == nullptr)
        return false;
    attach(&ListInterfaces);
    return true;
}

std::string KelUsbDriverSettingsPath()
{
    const char* named = KelGetSecureEnvironment("WEXIO_CONF");
    if (named != nullptr && named[0] != '\0')
        return named;
    char path[4096];
    return KelPathBesideLibrary("wexio.conf", path, sizeof path);
}
