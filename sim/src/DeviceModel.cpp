/*
 * Answers request records by the code in their channel field. Static values, bit I/O and hardware
 * status are built here from the settings and the stored outputs, while the measurement status and
 * the dynamic record come from the engine, and any other code goes to the command interpreter. The
 * interpreter is built on the same engine, whose counts move forward only when it is called with a
 * time, so the answers depend on now and on the order of the requests.
 */
#include "DeviceModel.h"

#include <algorithm>
#include <cstring>

#include "Wire.h"
#include "ostrelsim/Values.h"

namespace ostrelsim {

using namespace wire;

namespace {

constexpr uint8_t kOpHardwareStatus = 0x38;
constexpr uint8_t kOpStaticValues = 0x40;
constexpr uint8_t kOpBitIo = 0x42;
constexpr uint8_t kOpStatusWord = 0x44;
constexpr uint8_t kOpDynamic1 = 0x60;
constexpr std::size_t kBitIoReplySize = 64;
constexpr std::size_t kInputOffset = 16;
constexpr std::size_t kInputBytes = 16;

} // namespace

DeviceModel::DeviceModel(const DeviceSettings& settings, uint64_t startNs) : startNs_(startNs) { Apply(settings); }

void DeviceModel::Apply(const DeviceSettings& settings)
{
    settings_ = settings;
    // The clamped values replace the given ones, so Settings() reports them: a probeCount of 0
    // becomes 1 and 300 becomes 256.
    settings_.probeCount = std::clamp<uint32_t>(settings_.probeCount, 1, 256);
    settings_.maxReplySize = std::clamp<uint32_t>(settings_.maxReplySize, 64, kMaxReplySize);
    systemString_ = "#" + settings_.deviceName + ";" + settings_.firmwareVersion + ";" + settings_.serialNumber + "#";
    // Configure sets only timing and speed; the engine's definitions and counts stay, as do the
    // outputs.
    engine_.Configure(settings_.sampleTiming, settings_.positionSpeed);
    commands_.SetProbeCount(settings_.probeCount);
    commands_.SetMaxValues(settings_.maxDynamicValues);
}

std::size_t DeviceModel::Answer(const RequestRecord& record, uint8_t* out, std::size_t room, uint64_t now,
                                Counters& counters)
{
    switch (record.channel) {
    case kOpStaticValues:
        return StaticValues(out, room, now);
    case kOpBitIo:
        return BitIo(record, out, room);
    case kOpHardwareStatus:
        return HardwareStatus(out, room);
    case kOpStatusWord:
        return MeasurementStatus(out, room, now);
    case kOpDynamic1: {
        uint32_t values = 0;
        const std::size_t length = engine_.WriteRecord(out, room, now, values);
        // Counted per listed probe: a record with 10 values for each of 3 probes adds 10, not 30.
        counters.dynamicValuesSent += values;
        return length;
    }
    default:
        return commands_.Execute(record.channel, record.payload, record.length, out, room, now, counters);
    }
}

// One 32-bit little-endian value per probe; probes that do not fit are left out.
std::size_t DeviceModel::StaticValues(uint8_t* out, std::size_t room, uint64_t now) const
{
    // Only whole values are written, so a room of 10 bytes holds 2 probes.
    const uint32_t probes = std::min<uint32_t>(settings_.probeCount, static_cast<uint32_t>(room / 4));
    // Unsigned, so now must not lie before startNs_.
    const uint64_t elapsedMs = (now - startNs_) / 1'000'000;
    for (uint32_t i = 0; i < probes; ++i) {
        const uint32_t probe = i + 1;
        const int32_t value = settings_.staticTestMode ? StaticTestValue(probe) : StaticValue(probe, elapsedMs);
        PutLe32(out + 4 * i, static_cast<uint32_t>(value));
    }
    return 4 * probes;
}

// Takes up to 64 output bytes; answers the outputs in bytes 0 to 15 and inputs 1 to 128 in bytes 16 to 31.
std::size_t DeviceModel::BitIo(const RequestRecord& record, uint8_t* out, std::size_t room)
{
    // A record shorter than 64 bytes changes only the leading outputs; the others keep what
    // earlier records set.
    std::memcpy(outputs_.data(), record.payload, std::min<std::size_t>(record.length, outputs_.size()));
    std::array<uint8_t, kBitIoReplySize> reply{};
    std::memcpy(reply.data(), outputs_.data(), kInputOffset);
    // Mirrored inputs are read after the copy above, so they already show this record's outputs.
    // Bytes 32 to 63 of the reply stay zero.
    const uint8_t* inputs = settings_.mirrorInputs ? outputs_.data() : settings_.fixedInputs.data();
    std::memcpy(reply.data() + kInputOffset, inputs, kInputBytes);
    const std::size_t length = std::min(room, reply.size());
    std::memcpy(out, reply.data(), length);
    return length;
}

// One byte per probe: 0 good, the fault code for the faulty probe.
std::size_t DeviceModel::HardwareStatus(uint8_t* out, std::size_t room) const
{
    const std::size_t probes = std::min<std::size_t>(settings_.probeCount, room);
    // faultyProbe counts from 1: a value of 3 puts the fault code into out[2], and 0 matches no
    // probe.
    for (std::size_t i = 0; i < probes; ++i)
        out[i] = i + 1 == settings_.faultyProbe ? settings_.faultCode : 0;
    return probes;
}

// The status word, then the values measured and read per probe (each 32-bit little-endian).
std::size_t DeviceModel::MeasurementStatus(uint8_t* out, std::size_t room, uint64_t now)
{
    std::array<uint8_t, 12> reply{};
    // StatusWord brings the engine up to now first, so the two counts that follow belong to the
    // same moment as the word.
    PutLe32(reply.data(), engine_.StatusWord(now));
    PutLe32(reply.data() + 4, engine_.ValuesMeasured(now));
    PutLe32(reply.data() + 8, engine_.ValuesRead());
    // A room below 12 cuts the reply short, even in the middle of a value.
    const std::size_t length = std::min(room, reply.size());
    std::memcpy(out, reply.data(), length);
    return length;
}

DeviceState DeviceModel::State(uint64_t now)
{
    DeviceState state;
    // Asking for the state also refreshes the engine and may end a recording that is complete by
    // now, which is why this method is not const.
    state.statusWord = engine_.StatusWord(now);
    for (std::size_t i = 0; i < engine_.ChannelCount(); ++i)
        state.channelList.push_back(engine_.Channel(i));
    state.valuesDefined = engine_.ValuesDefined();
    state.valuesMeasured = engine_.ValuesMeasured(now);
    state.valuesRead = engine_.ValuesRead();
    state.outputs = outputs_;
    state.clock = commands_.Clock();
    return state;
}

} // namespace ostrelsim
