/*
 * Finds USB devices on the USB/IP servers named in the settings and hands out shared imports of
 * them. ListClass asks each server for its devices, makes a path for each and records in m_paths
 * where that path leads; Open accepts just the paths recorded there, so a listing has to come
 * first. Both hold m_lock throughout, network traffic included, and the private helpers count on
 * that and must not lock it again. m_held refers weakly to the imported devices, so a device lives
 * as long as its callers keep it.
 */
#include "CKelUsbDriver.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "KelClock.h"
#include "KelProfile.h"
#include "KelUsbCodes.h"
#include "KelUsbDriver.h"
#include "KelUsbIpWire.h"

using namespace KelUsbIp;

namespace {

// More devices than any server holds: a larger count is not believed.
constexpr uint32_t kMaxListedDevices = 1024;
constexpr uint32_t kServerEntrySize = 300;

// A path segment holds no "#" or "\\": other characters than these become "_".
std::string PathSegment(const std::string& text)
{
    std::string segment = text;
    for (char& c : segment)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return segment;
}

// Reads one device record of a device list and skips its interface records.
bool ReadListedDevice(CKelTcpStream& stream, CKelEvent& closing, uint64_t deadline,
                      SKelUsbIpLocation& location, SKelUsbIpIdentity& identity)
{
    uint8_t record[kDeviceRecordSize];
    if (stream.ReceiveExact(record, sizeof record, deadline, closing) != EKelStream::Done)
        return false;
    // The interface count is one byte, so 255 records are the most that can follow. They have to
    // be read even though nothing uses them, or the next device record would be read from the
    // wrong place.
    uint8_t interfaces[255 * kInterfaceRecordSize];
    const size_t interfaceBytes = record[kDevOffNumInterfaces] * kInterfaceRecordSize;
    if (stream.ReceiveExact(interfaces, interfaceBytes, deadline, closing) != EKelStream::Done)
        return false;
    const char* busId = reinterpret_cast<const char*>(record + kDevOffBusId);
    // The last byte of the field is left out, so the id is at most kBusIdSize - 1 long, the
    // longest that Import accepts.
    location.busId.assign(busId, strnlen(busId, kBusIdSize - 1));
    identity.vendorId = KelGetBe16(record + kDevOffVendor);
    identity.productId = KelGetBe16(record + kDevOffProduct);
    return true;
}

}  // namespace

bool KelParseServer(const std::string& text, std::string& host, uint16_t& port)
{
    // The last colon splits the text, since an IPv6 host has colons of its own. The colon and five
    // digits make at most 6 characters, which also keeps the sum below from overflowing: in
    // "box:3240" the colon is at 3 and 8 - 3 = 5 passes.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() ||
        text.size() - colon > 6)
        return false;
    unsigned long value = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (value == 0 || value > 0xFFFF)
        return false;
    // From here the outputs are written, even when empty brackets make the result false.
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    port = static_cast<uint16_t>(value);
    return !host.empty();
}

std::string KelUsbDevicePath(const SKelUsbIpLocation& location,
                             const SKelUsbIpIdentity& identity, const SKelGuid& classGuid)
{
    char guid[KEL_GUID_TEXT_LENGTH + 1];
    KelGuidToString(classGuid, guid);
    for (char& c : guid)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Without a serial number the system names a device by its place; here that is its server
    // and bus id.
    const std::string serial =
        !identity.serial.empty()
            ? PathSegment(identity.serial)
            : PathSegment(location.host + "_" + std::to_string(location.port) + "_" +
                          location.busId);
    char head[40];
    // Vendor 0x1234 and product 0xab give "vid_1234&pid_00ab". A device without a serial number,
    // with bus id 1-2 on port 3240 of host "box", gets "box_3240_1-2" as the segment after it.
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", identity.vendorId,
                  identity.productId);
    return head + serial + "#" + guid;
}

CKelUsbDriver& CKelUsbDriver::Instance()
{
    // Created on the first call, which the language makes safe from several threads at once. One
    // instance means one lock and one table of held devices for the process.
    static CKelUsbDriver driver;
    return driver;
}

std::vector<std::string> CKelUsbDriver::ListClass(const SKelGuid& classGuid)
{
    char section[KEL_GUID_TEXT_LENGTH + 1];
    KelGuidToString(classGuid, section);
    const std::string settings = KelUsbDriverSettingsPath();
    std::vector<std::string> paths;
    std::lock_guard<std::mutex> guard(m_lock);
    // Entries are numbered without gaps: the first key with no value ends the list, so with
    // Server1 and Server3 set only Server1 is read. An entry that does not parse is skipped and
    // the count goes on. The n != 0 test stops the loop if the counter wraps.
    for (unsigned n = 1; n != 0; ++n) {
        char key[24];
        std::snprintf(key, sizeof key, "Server%u", n);
        char value[kServerEntrySize];
        if (KelGetPrivateProfileString(section, key, "", value, sizeof value,
                                       settings.c_str()) == 0)
            break;
        std::string host;
        uint16_t port = 0;
        if (!KelParseServer(value, host, port))
            continue;
        for (const Listed& device : ListServer(host, port)) {
            std::string path = KelUsbDevicePath(device.location, device.identity, classGuid);
            // Two devices that would share a path (the same serial number) are one to callers.
            const auto [entry, added] = m_paths.emplace(path, device.location);
            if (!added && !(entry->second == device.location)) {
                // While the recorded device is held, the path goes on leading to it; remapping
                // would make a second Open of the path import the other device. If it is not held,
                // the newly listed place replaces the old one.
                if (Held(entry->second) != nullptr)
                    continue;
                entry->second = device.location;
            }
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

std::vector<CKelUsbDriver::Listed> CKelUsbDriver::ListServer(const std::string& host,
                                                             uint16_t port)
{
    std::vector<Listed> listed;
    CKelEvent closing;
    CKelTcpStream stream;
    uint32_t count = 0;
    // One limit covers the whole exchange, from the connect to the last device record, however
    // many records there are.
    const uint64_t deadline = KelDeadlineAfterMs(CKelUsbIpDevice::kMessageTimeoutMs);
    if (closing.Create() &&
        stream.Connect(host, port, CKelUsbIpDevice::kConnectTimeoutMs, closing)) {
        uint8_t request[kOpHeaderSize] = {};
        KelPutBe16(request, kVersion);
        KelPutBe16(request + 2, kReqDevList);
        iovec piece = {request, sizeof request};
        uint8_t reply[kOpHeaderSize + 4];
        // If any step fails, count stays 0 and the function goes on, so the devices already held
        // on this server are still listed.
        if (stream.SendAll(&piece, 1, deadline, closing) == EKelStream::Done &&
            stream.ReceiveExact(reply, sizeof reply, deadline, closing) == EKelStream::Done &&
            KelGetBe16(reply + 2) == kRepDevList && KelGetBe32(reply + 4) == kOpStatusOk)
            count = KelGetBe32(reply + kOpHeaderSize);
    }
    std::vector<Listed> exported;
    for (uint32_t i = 0; i < count && i < kMaxListedDevices; ++i) {
        Listed device;
        device.location.host = host;
        device.location.port = port;
        // A record that fails to arrive ends the reading, but the devices read before it are kept.
        if (!ReadListedDevice(stream, closing, deadline, device.location, device.identity))
            break;
        exported.push_back(std::move(device));
    }
    stream.Close();
    // The imports wait until the whole list has been read and its connection closed. A device that
    // is held needs no import here; the loop over m_held adds it.
    for (const Listed& device : exported) {
        if (Held(device.location) != nullptr)
            continue;
        // The serial number needs the device's descriptors, so the device is imported briefly.
        CKelUsbIpDevice probe;
        // A device that cannot be imported is left out of the listing. The probe's destructor ends
        // its connection before the next device is tried.
        if (probe.Import(device.location) == 0)
            listed.push_back(Listed{device.location, probe.Identity()});
    }
    // These use the identity read at their own import, with no traffic. Only devices of this host
    // and port count, or a device would appear once for each configured server.
    for (const auto& weak : m_held)
        if (const auto device = weak.lock(); device != nullptr && !device->IsRemoved() &&
                                             device->Location().host == host &&
                                             device->Location().port == port)
            listed.push_back(Listed{device->Location(), device->Identity()});
    return listed;
}

// Drops entries of devices that are gone or removed while it searches, and runs on past a match so
// that the whole table is tidied. The returned pointer keeps the device alive for the caller.
std::shared_ptr<CKelUsbIpDevice> CKelUsbDriver::Held(const SKelUsbIpLocation& location)
{
    std::shared_ptr<CKelUsbIpDevice> found;
    for (auto it = m_held.begin(); it != m_held.end();) {
        auto device = it->lock();
        if (device == nullptr || device->IsRemoved()) {
            it = m_held.erase(it);
            continue;
        }
        if (device->Location() == location)
            found = device;
        ++it;
    }
    return found;
}

std::shared_ptr<CKelUsbIpDevice> CKelUsbDriver::Open(const std::string& path, uint32_t& error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto entry = m_paths.find(path);
    if (entry == m_paths.end()) {
        error = KEL_ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (auto held = Held(entry->second)) {
        error = 0;
        return held;
    }
    // A server gives a device back only once it has seen the last connection to it end, which
    // may lag behind a close here (the listing's own brief import, a device just closed).
    constexpr int kBusyTries = 50;
    constexpr uint32_t kBusyPauseMs = 20;
    std::shared_ptr<CKelUsbIpDevice> device;
    // 50 tries with 49 pauses of 20 ms add up to 980 ms of pausing, besides the time the imports
    // take. Any result other than busy, success included, ends the loop.
    for (int tries = 0; tries < kBusyTries; ++tries) {
        if (tries != 0)
            KelSleep(kBusyPauseMs);
        // Each try gets a new object, because a failed import leaves a connection and an event
        // behind in the old one.
        device = std::make_shared<CKelUsbIpDevice>();
        error = device->Import(entry->second);
        if (error != KEL_ERROR_BUSY)
            break;
    }
    if (error != 0)
        return nullptr;
    // Kept as a weak reference: when the last caller lets go, the destructor ends the connection
    // and the server can give the device to others.
    m_held.push_back(device);
    return device;
}
