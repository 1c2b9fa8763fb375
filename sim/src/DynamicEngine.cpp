/*
 * Simulates a triggered measurement without a timer or stored samples. Refresh works out from the
 * time since activation how many trigger events have occurred, and from that how many values
 * exist. Methods that change or report the measurement call it first, so the counts catch up on
 * demand. WriteRecord then delivers the values between read_ and measured_, computing their
 * content as it writes. A recording needs a trigger, a channel list and a measurement defined
 * before ActivateTrigger.
 */
#include "DynamicEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Wire.h"
#include "ostrelsim/DeviceState.h"
#include "ostrelsim/Values.h"

namespace ostrelsim {

namespace {

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
// Thresholds that a position reaches exactly must count despite rounding.
constexpr double kEpsilon = 1e-9;

// Number of thresholds 0, 1, ... whose distance from the first is at most span.
uint64_t ThresholdsWithin(double span, double distance)
{
    if (span < 0.0)
        return 0;
    // In floating point 0.3 / 0.1 falls just below 3; the epsilon lifts it, so the thresholds 0,
    // 0.1, 0.2 and 0.3 all count and the result is 4.
    const double steps = std::floor(span / distance + kEpsilon);
    // Huge quotients are caught before the cast, which is undefined for values that do not fit.
    return steps >= 4e18 ? kUnlimited : static_cast<uint64_t>(steps) + 1;
}

} // namespace

void DynamicEngine::Configure(SampleTiming timing, double positionSpeed)
{
    timing_ = timing;
    positionSpeed_ = positionSpeed;
}

void DynamicEngine::WriteChannelList(const uint32_t* probes, std::size_t count, uint64_t now)
{
    // Values due up to now are counted before the recording ends; they would be lost otherwise.
    Refresh(now);
    recording_ = false;
    channelCount_ = std::min(count, kMaxChannels);
    std::copy(probes, probes + channelCount_, channels_.begin());
}

void DynamicEngine::DefineTrigger(const TriggerDefinition& trigger, uint64_t now)
{
    // Must run before trigger_ is replaced, because the events so far follow from the old
    // definition.
    Refresh(now);
    recording_ = false;
    trigger_ = trigger;
    triggerDefined_ = true;
    triggerActive_ = false;
    triggerWasActive_ = false;
    eventOccurred_ = false;
}

void DynamicEngine::DefineMeasurement(uint32_t values, uint64_t now)
{
    Refresh(now);
    recording_ = false;
    recordedOnce_ = false;
    readStarted_ = false;
    valuesDefined_ = values;
    measured_ = 0;
    read_ = 0;
}

bool DynamicEngine::ActivateTrigger(uint64_t now)
{
    if (!triggerDefined_)
        return false;
    Refresh(now);
    triggerActive_ = true;
    triggerWasActive_ = true;
    eventOccurred_ = false;
    activatedAt_ = now;
    // With either one missing the trigger still runs and can report its event, but no values are
    // recorded and the old counts stay.
    if (channelCount_ > 0 && valuesDefined_ > 0) {
        recording_ = true;
        recordedOnce_ = true;
        readStarted_ = false;
        measured_ = 0;
        read_ = 0;
    }
    // Counts what is due at the very moment of activation: in time mode the first event, with
    // Immediate timing the whole recording.
    Refresh(now);
    return true;
}

void DynamicEngine::InactivateTrigger(uint64_t now)
{
    Refresh(now);
    triggerActive_ = false;
    recording_ = false;
}

void DynamicEngine::StopMeasurement(uint64_t now)
{
    // The trigger stays active, so it can still report an event, but measured_ no longer grows.
    Refresh(now);
    recording_ = false;
}

uint64_t DynamicEngine::EventsAfter(uint64_t elapsedNs) const
{
    if (timing_ == SampleTiming::Immediate)
        return kUnlimited;
    // The event at activation adds the 1: with a period of 1 ms, 2.5 ms give 2 + 1 = 3 events.
    // periodNs must not be 0.
    if (!trigger_.positionMode)
        return elapsedNs / trigger_.periodNs + 1;
    const double scaled = TriggerChannelPosition(trigger_.channel, positionSpeed_, elapsedNs) / std::fabs(trigger_.divisor);
    return ThresholdsWithin(scaled - trigger_.start, std::fabs(trigger_.distance));
}

uint64_t DynamicEngine::EventLimit() const
{
    if (!trigger_.positionMode || !trigger_.hasStop)
        return kUnlimited;
    // Start 0, stop 10 and distance 2.5 allow 5 events; a stop below start allows none.
    return ThresholdsWithin(trigger_.stop - trigger_.start, std::fabs(trigger_.distance));
}

void DynamicEngine::Refresh(uint64_t now)
{
    if (!triggerActive_)
        return;
    const uint64_t events = std::min(EventsAfter(now - activatedAt_), EventLimit());
    eventOccurred_ = eventOccurred_ || events > 0;
    if (!recording_)
        return;
    // The stop position may end a recording early: with 1000 values defined and 5 events allowed,
    // it ends at 5 and the buffer never reports full. The limit never exceeds valuesDefined_, so
    // the cast below loses nothing.
    const uint64_t limit = std::min<uint64_t>(valuesDefined_, EventLimit());
    measured_ = static_cast<uint32_t>(std::min(events, limit));
    if (measured_ == limit)
        recording_ = false;
}

uint32_t DynamicEngine::StatusWord(uint64_t now)
{
    Refresh(now);
    uint32_t word = 0;
    const auto set = [&word](bool condition, uint32_t bit) { word |= condition ? bit : 0u; };
    set(triggerActive_, kTrigger1Active);
    set(triggerWasActive_, kTrigger1WasActive);
    set(eventOccurred_, kTrigger1EventOccurred);
    set(recording_, kDyn1Active);
    set(recordedOnce_, kDyn1WasActive);
    set(measured_ > 0, kDyn1ValueMeasured);
    set(readStarted_ && (recording_ || read_ < measured_), kDyn1ReadingActive);
    set(valuesDefined_ > 0 && measured_ >= valuesDefined_, kDyn1BufferFull);
    return word;
}

uint32_t DynamicEngine::ValuesMeasured(uint64_t now)
{
    Refresh(now);
    return measured_;
}

std::size_t DynamicEngine::WriteRecord(uint8_t* out, std::size_t room, uint64_t now, uint32_t& valuesOut)
{
    using namespace wire;
    valuesOut = 0;
    Refresh(now);
    const std::size_t blockBytesPerValue = 4 * channelCount_;
    // The room must hold the 8-byte header and at least one value for each listed probe.
    if (measured_ == read_ || channelCount_ == 0 || room < 8 + blockBytesPerValue)
        return 0;
    // The count field has 16 bits, hence the cap. With 3 probes and a room of 100, (100 - 8) / 12
    // allows 7 values per probe, 92 bytes in all.
    const uint32_t count = static_cast<uint32_t>(
        std::min<std::size_t>({measured_ - read_, (room - 8) / blockBytesPerValue, 0xFFFF}));
    // The header is big-endian and starts with the index of the first value; the values themselves
    // are little-endian.
    PutBe32(out, read_);
    PutBe16(out + 4, count);
    PutBe16(out + 6, static_cast<uint32_t>(channelCount_));
    uint8_t* value = out + 8;
    // Grouped by probe: all values of one probe, then those of the next.
    for (std::size_t i = 0; i < channelCount_; ++i) {
        for (uint32_t k = 0; k < count; ++k, value += 4)
            PutLe32(value, static_cast<uint32_t>(DynamicValue(channels_[i], read_ + k)));
    }
    // Values count as read once written, so the next call continues after them.
    read_ += count;
    readStarted_ = true;
    valuesOut = count;
    return 8 + blockBytesPerValue * count;
}

} // namespace ostrelsim
