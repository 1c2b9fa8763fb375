#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ostrelsim/DeviceSettings.h"

namespace ostrelsim {

struct TriggerDefinition {
    bool positionMode = false;
    // Time mode: one trigger event per period, the first at activation.
    uint64_t periodNs = 1'000'000;
    // Position mode: trigger channel position / |divisor| rises from 0; an event at each threshold
    // start + k * |distance| (k = 0, 1, ...) it reaches, up to stop. Thresholds below 0 are reached at once.
    uint32_t channel = 1;
    double divisor = 1.0;
    double distance = 1.0;
    double start = 0.0;
    bool hasStop = false;
    double stop = 0.0;
};

// Dynamic measurement 1 with channel list 1 and trigger 1. Values are never stored: their content is
// DynamicValue(probe, index), so the engine only counts how many exist and how many the host has read.
// Times are nanoseconds of the module's clock.
class DynamicEngine {
public:
    static constexpr std::size_t kMaxChannels = 256;

    void Configure(SampleTiming timing, double positionSpeed);

    // Each definition ends a running recording; the values measured so far stay readable until the
    // measurement is defined again.
    void WriteChannelList(const uint32_t* probes, std::size_t count, uint64_t now);
    void DefineTrigger(const TriggerDefinition& trigger, uint64_t now);
    void DefineMeasurement(uint32_t values, uint64_t now);
    // Starts trigger 1 and, with a channel list and a measurement defined, a new recording.
    // False (nothing changes) when trigger 1 is not defined.
    bool ActivateTrigger(uint64_t now);
    void InactivateTrigger(uint64_t now);
    void StopMeasurement(uint64_t now);

    uint32_t StatusWord(uint64_t now);
    // Writes the 0x60 record with the next unread values (as many as fit into room); returns its
    // length, 0 when there is nothing to deliver. valuesOut: values per listed probe in it.
    std::size_t WriteRecord(uint8_t* out, std::size_t room, uint64_t now, uint32_t& valuesOut);

    uint32_t ValuesDefined() const { return valuesDefined_; }
    uint32_t ValuesMeasured(uint64_t now);
    uint32_t ValuesRead() const { return read_; }
    std::size_t ChannelCount() const { return channelCount_; }
    uint32_t Channel(std::size_t index) const { return channels_[index]; }

private:
    void Refresh(uint64_t now);
    uint64_t EventsAfter(uint64_t elapsedNs) const;
    uint64_t EventLimit() const;

    SampleTiming timing_ = SampleTiming::RealTime;
    double positionSpeed_ = 10.0;
    std::array<uint32_t, kMaxChannels> channels_{};
    std::size_t channelCount_ = 0;
    TriggerDefinition trigger_;
    bool triggerDefined_ = false;
    bool triggerActive_ = false;
    bool triggerWasActive_ = false;
    bool eventOccurred_ = false;
    uint64_t activatedAt_ = 0;
    uint32_t valuesDefined_ = 0;
    bool recording_ = false;
    bool recordedOnce_ = false;
    bool readStarted_ = false;
    uint32_t measured_ = 0;
    uint32_t read_ = 0;
};

} // namespace ostrelsim
