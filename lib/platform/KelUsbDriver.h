// The stand-in USB driver: it reaches USB devices exported by USB/IP servers. Its settings are
// an INI file: the environment variable WEXIO_CONF names it, by default "wexio.conf" in the
// library's folder. One section per device-interface class, named by the class in registry
// text form, lists the servers whose devices expose that class:
//
//     [{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}]
//     Server1=127.0.0.1:3240
//     Server2=usb-host.example:3240
//
// A device's path has the system's form, "\\?\usb#vid_0403&pid_6001#<serial>#{class}", where
// <serial> is its serial-number string, or, for a device without one, its place on its server.
#pragma once

#include <string>

#include "CKelSharedLibrary.h"

// Attaches the driver's listing to a loaded setup interface; false if it has no entry for it.
bool KelAttachUsbDriver(const CKelSharedLibrary& setupLibrary);
// The settings file in use.
std::string KelUsbDriverSettingsPath();
