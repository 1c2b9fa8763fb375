#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ostrelsim/Counters.h"
#include "ostrelsim/DeviceSettings.h"
#include "ostrelsim/DeviceState.h"
#include "ostrelsim/FaultSettings.h"

namespace ostrelsim {

// Nanoseconds from any fixed origin; must never go backwards.
using Clock = std::function<uint64_t()>;

struct ModuleSettings {
    // IPv4 address and UDP port to bind; port 0 lets the system choose (read it back with Port()).
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    // Addresses outside 127.0.0.0/8 are refused unless this is set.
    bool allowNonLoopback = false;
    DeviceSettings device;
    FaultSettings faults;
    // The device's time base (static waveforms, sampling, silence). Empty: CLOCK_MONOTONIC.
    // A test may pass its own clock to step time by hand.
    Clock clock;
    // When set, every datagram received and sent is written here as one hex line.
    std::FILE* trace = nullptr;
};

// One simulated XPort module with the measuring system behind it: one UDP socket and one thread.
//
//   ostrelsim::Module module{{}};                   // 127.0.0.1, ephemeral port
//   module.Start();                                  // throws std::system_error when it cannot bind
//   ... point the host at 127.0.0.1:module.Port() ...
//   module.WaitFor([](const Counters& c) { return c.repliesSent >= 100; }, std::chrono::seconds(10));
//   module.Stop();                                   // prompt: wakes the thread, then joins it
//
// All member functions are safe to call from any thread while the module runs.
class Module {
public:
    explicit Module(ModuleSettings settings);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Binds the socket and starts answering. Throws std::system_error (bind failure) or
    // std::invalid_argument (bad or non-loopback address). Starting a running module does nothing.
    void Start();
    // Stops answering and closes the socket; safe to repeat. The device model keeps its state.
    void Stop();
    bool IsRunning() const;

    const std::string& Address() const;
    // The bound port (the chosen one when the settings asked for port 0); before the first Start the
    // port of the settings.
    uint16_t Port() const;
    // "address:port", as the Kel.cfg Address entries want it.
    std::string Endpoint() const;

    // Replace the fault settings; restarts the fault generator from the seed and the silence count.
    void SetFaults(const FaultSettings& faults);
    FaultSettings Faults() const;
    // Goes silent (answers nothing, probes included) or comes back, independent of the fault settings.
    void SetSilent(bool silent);

    // Replace the device settings; the model's state (definitions, recording, outputs) stays.
    void SetDevice(const DeviceSettings& device);
    DeviceSettings Device() const;
    DeviceState State() const;

    Counters GetCounters() const;
    // Waits until the predicate holds for the counters (checked at once and after every datagram the
    // module handles). False when the timeout passed first.
    bool WaitFor(const std::function<bool(const Counters&)>& predicate, std::chrono::milliseconds timeout) const;
    // WaitFor(repliesSent >= count).
    bool WaitForReplies(uint64_t count, std::chrono::milliseconds timeout) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ostrelsim
