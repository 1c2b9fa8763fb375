#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ostrelsim/Counters.h"
#include "ostrelsim/DeviceSettings.h"
#include "ostrelsim/DeviceState.h"
#include "ostrelsim/FaultSettings.h"
#include "ostrelsim/Module.h"

namespace ostrelsim {

// One virtual FTDI USB-serial device with the measuring system behind its chip.
struct FtdiDeviceSettings {
    std::string serial = "SIM00001";   // the serial-number string (at most 126 characters are kept)
    bool hasSerial = true;             // false: the device has no serial-number string
    uint16_t vendorId = 0x0403, productId = 0x6001, bcdDevice = 0x0600;
    DeviceSettings device;             // the measuring system behind the chip, as for Module
    FaultSettings faults;              // the frame-level faults, as for Module
};

struct UsbIpServerSettings {
    std::string address = "127.0.0.1"; // loopback only unless allowNonLoopback
    uint16_t port = 0;                 // 0: the system chooses; read back with Port()
    bool allowNonLoopback = false;
    std::vector<FtdiDeviceSettings> devices;
    Clock clock;                       // as ModuleSettings::clock: device time, latency timer, delays
};

// A USB/IP server (TCP) exporting virtual FTDI devices, bus ids "1-1", "1-2", ... in settings order.
//
//   ostrelsim::UsbIpServerSettings settings;
//   settings.devices.resize(2);
//   settings.devices[1].serial = "SIM00002";
//   ostrelsim::UsbIpServer server{settings};
//   server.Start();                                  // throws std::system_error when it cannot bind
//   ... a USB/IP client imports "1-1" from server.Endpoint() ...
//   server.WaitFor(0, [](const Counters& c) { return c.repliesSent >= 100; }, std::chrono::seconds(10));
//   server.Stop();                                   // prompt: closes every connection, joins its thread
//
// One client at a time imports a device; while imported it is left out of the device list. Every
// member function may be called from any thread while the server runs; device indices out of range
// throw std::out_of_range.
class UsbIpServer {
public:
    explicit UsbIpServer(UsbIpServerSettings settings);
    ~UsbIpServer();
    UsbIpServer(const UsbIpServer&) = delete;
    UsbIpServer& operator=(const UsbIpServer&) = delete;

    // Throws std::system_error (bind failure) or std::invalid_argument (bad or non-loopback address).
    // Starting a running server does nothing; a restarted server comes back on its port.
    void Start();
    // Closes every connection and joins the server's thread; safe to repeat.
    void Stop();
    bool IsRunning() const;

    uint16_t Port() const;
    std::string Endpoint() const;      // "address:port"
    size_t DeviceCount() const;
    std::string BusId(size_t device) const;   // "1-1", "1-2", ...

    // Unplug closes the importing connection (if any) and leaves the device list; imports are refused
    // until Replug. The chip starts afresh at every import (latency 16 ms, buffers empty, configuration
    // 0); a halt set with SetStall stays until it is cleared.
    void Unplug(size_t device);
    void Replug(size_t device);
    // Halts (or clears) endpoint 0x81 or 0x02 (others: std::invalid_argument): its requests end with
    // -32 until the host clears the halt (CLEAR_FEATURE ENDPOINT_HALT) or this is called with false.
    void SetStall(size_t device, uint8_t endpointAddress, bool stalled);
    // Every completion (RET_SUBMIT, RET_UNLINK) leaves ms later, order kept.
    void SetCompletionDelayMs(size_t device, uint32_t ms);
    // Each reply is cut by a short packet after 1, 2, 3, ... bytes in turn, so that the host meets a
    // frame split across reads at every offset.
    void SetSplitReplies(size_t device, bool split);
    void SetFaults(size_t device, const FaultSettings& faults);

    DeviceState State(size_t device) const;
    // The latency timer as last set by the host (16 ms after an import).
    uint8_t Latency(size_t device) const;
    Counters GetCounters(size_t device) const;
    // Waits until the predicate holds for the device's counters (checked at once and whenever they
    // change). Counters are published before the message they count leaves. False on timeout.
    bool WaitFor(size_t device, const std::function<bool(const Counters&)>& predicate,
                 std::chrono::milliseconds timeout) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ostrelsim
