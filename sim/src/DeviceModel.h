#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "CommandInterpreter.h"
#include "DynamicEngine.h"
#include "RequestFrame.h"
#include "ostrelsim/Counters.h"
#include "ostrelsim/DeviceSettings.h"
#include "ostrelsim/DeviceState.h"

namespace ostrelsim {

// The measuring system behind a module: answers one request record at a time. Times are nanoseconds
// of the module's clock; startNs is the origin of the static waveforms.
class DeviceModel {
public:
    DeviceModel(const DeviceSettings& settings, uint64_t startNs);
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    void Apply(const DeviceSettings& settings);
    const DeviceSettings& Settings() const { return settings_; }

    // Writes the reply payload for one request record (at most room bytes); returns its length.
    std::size_t Answer(const RequestRecord& record, uint8_t* out, std::size_t room, uint64_t now, Counters& counters);

    DeviceState State(uint64_t now);

private:
    std::size_t StaticValues(uint8_t* out, std::size_t room, uint64_t now) const;
    std::size_t BitIo(const RequestRecord& record, uint8_t* out, std::size_t room);
    std::size_t HardwareStatus(uint8_t* out, std::size_t room) const;
    std::size_t MeasurementStatus(uint8_t* out, std::size_t room, uint64_t now);

    DeviceSettings settings_;
    uint64_t startNs_;
    std::string systemString_;
    DynamicEngine engine_;
    CommandInterpreter commands_{engine_, systemString_};
    std::array<uint8_t, 64> outputs_{};
};

} // namespace ostrelsim
