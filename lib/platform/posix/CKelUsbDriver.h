// The driver's state: the device paths it has listed, and the devices it holds imported, one
// import per device whatever the number of handles open on it. A USB/IP server leaves a device
// it has exported out of its device list, so the driver lists the devices it holds itself.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CKelUsbIpDevice.h"
#include "KelGuid.h"

class CKelUsbDriver {
public:
    static CKelUsbDriver& Instance();

    // The device paths of the class's devices, from the servers that the settings name.
    std::vector<std::string> ListClass(const SKelGuid& classGuid);
    // The device of a listed path, imported now unless it is held already.
    std::shared_ptr<CKelUsbIpDevice> Open(const std::string& path, uint32_t& error);

private:
    struct Listed {
        SKelUsbIpLocation location;
        SKelUsbIpIdentity identity;
    };
    // The devices that `server` ("host:port") exports, and those of it the driver holds.
    std::vector<Listed> ListServer(const std::string& host, uint16_t port);
    std::shared_ptr<CKelUsbIpDevice> Held(const SKelUsbIpLocation& location);

    std::mutex m_lock;
    std::map<std::string, SKelUsbIpLocation> m_paths;
    std::vector<std::weak_ptr<CKelUsbIpDevice>> m_held;
};

// "host:port" (an IPv6 host in brackets) split; false for anything else.
bool KelParseServer(const std::string& text, std::string& host, uint16_t& port);
// The device path of a listed device.
std::string KelUsbDevicePath(const SKelUsbIpLocation& location,
                             const SKelUsbIpIdentity& identity, const SKelGuid& classGuid);
