/*
 * Runs text commands such as "#1;T1;T2#" against a DynamicEngine and writes the reply text.
 * Execute calls Run, which checks the opcode, splits the text into fields_ and passes control to
 * one handler; the handlers read their arguments from fields_, so it must be filled first. They
 * check the fields before they call the engine or set the clock, so a command refused for its
 * fields leaves both as they were. The resulting TextError becomes the "#<n>#" reply, except that
 * SystemString asks for the system string through answerSystemString_.
 */
#include "CommandInterpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ostrelsim {

namespace {

bool IsLeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, as it indexes kDays directly. February has 28 days in 1900 and 29 in
// 2000.
uint32_t DaysInMonth(uint32_t year, uint32_t month)
{
    static constexpr std::array<uint32_t, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A field that is either "*" or a valid decimal number.
bool IsStarOrNumber(std::string_view field)
{
    double ignored = 0.0;
    return field == "*" || ParseDecimal(field, ignored);
}

} // namespace

// Both arguments are kept as references, so they must outlive the interpreter, and a later change
// to the system string shows in the next reply.
CommandInterpreter::CommandInterpreter(DynamicEngine& engine, const std::string& systemString)
    : engine_(engine), systemString_(systemString)
{
}

bool CommandInterpreter::IsTextOpcode(uint8_t opcode)
{
    switch (opcode) {
    case 0x05: case 0x22: case 0x30: case 0x31: case 0x32: case 0x3A: case 0x50:
        return true;
    default:
        return false;
    }
}

std::size_t CommandInterpreter::Execute(uint8_t opcode, const uint8_t* text, std::size_t length, uint8_t* out,
                                        std::size_t room, uint64_t now, Counters& counters)
{
    // Cleared first, since a flag left from an earlier 0x05 would replace this command's reply.
    answerSystemString_ = false;
    const TextError error = Run(opcode, text, length, now);
    (error == TextError::kNone ? counters.textCommandsAccepted : counters.textCommandsRefused) += 1;
    if (answerSystemString_) {
        const std::size_t n = std::min(room, systemString_.size());
        std::memcpy(out, systemString_.data(), n);
        return n;
    }
    char reply[8];
    const int n = std::snprintf(reply, sizeof reply, "#%u#", static_cast<unsigned>(error));
    const std::size_t size = std::min(room, static_cast<std::size_t>(n));
    std::memcpy(out, reply, size);
    return size;
}

TextError CommandInterpreter::Run(uint8_t opcode, const uint8_t* text, std::size_t length, uint64_t now)
{
    // The order of these checks settles which error a command with several faults gets: a bad
    // opcode gives 1 even when the text is malformed too.
    if (!IsTextOpcode(opcode))
        return TextError::kUnknownOpcode;
    if (!fields_.Parse(text, length))
        return TextError::kNotText;
    if (fields_[0] != "1")
        return TextError::kUnknownObject;
    switch (opcode) {
    case 0x05: return SystemString();
    case 0x3A: return SetClock();
    case 0x22: return WriteChannelList(now);
    case 0x30: return DefineTrigger(now);
    case 0x31: return Trigger(true, now);
    case 0x32: return Trigger(false, now);
    // Only 0x50 gets here. A new opcode needs its own case as well as an entry in IsTextOpcode, or
    // it would run as a measurement.
    default: return Measurement(now);
    }
}

// "#1#": the reply is the system string itself.
TextError CommandInterpreter::SystemString()
{
    if (fields_.Count() != 1)
        return TextError::kFieldCount;
    answerSystemString_ = true;
    return TextError::kNone;
}

// "#1;yyyy;m;d;h;m;s;z#"
TextError CommandInterpreter::SetClock()
{
    if (fields_.Count() != 8)
        return TextError::kFieldCount;
    static constexpr std::array<uint32_t, 7> kMax{9999, 12, 31, 23, 59, 59, 999};
    std::array<uint32_t, 7> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!ParseUnsigned(fields_[i + 1], kMax[i], v[i]))
            return TextError::kInvalidValue;
    }
    // The tests for 0 come before DaysInMonth, which month 0 would send below its table; kMax has
    // already capped the month at 12. So 2023;2;29 is refused and 2024;2;29 passes.
    if (v[0] < 1970 || v[1] < 1 || v[2] < 1 || v[2] > DaysInMonth(v[0], v[1]))
        return TextError::kInvalidValue;
    clock_ = {true, static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
              static_cast<int>(v[4]), static_cast<int>(v[5]), static_cast<int>(v[6])};
    return TextError::kNone;
}

// "#1;T1;T2;...#": probes ascending, no duplicates, at least one.
TextError CommandInterpreter::WriteChannelList(uint64_t now)
{
    const std::size_t count = fields_.Count() - 1;
    if (count == 0 || count > DynamicEngine::kMaxChannels)
        return TextError::kFieldCount;
    std::array<uint32_t, DynamicEngine::kMaxChannels> probes{};
    for (std::size_t i = 0; i < count; ++i) {
        // Comparing with the previous probe refuses both disorder and duplicates: T1;T3;T3 fails
        // at the third entry.
        if (!ParseProbe(fields_[i + 1], probeCount_, probes[i]) || (i > 0 && probes[i] <= probes[i - 1]))
            return TextError::kInvalidValue;
    }
    engine_.WriteChannelList(probes.data(), count, now);
    return TextError::kNone;
}

// "#1;T;*;<divisor>;<period ms>;<start>;<stop>#" or "#1;P;T<n>;<divisor>;<distance>;<start>;<stop or *>#".
TextError CommandInterpreter::DefineTrigger(uint64_t now)
{
    if (fields_.Count() != 7)
        return TextError::kFieldCount;
    TriggerDefinition trigger;
    const std::string_view mode = fields_[1];
    if (mode == "T") {
        double period = 0.0;
        uint32_t channel = 0;
        const bool channelOk = fields_[2] == "*" || ParseProbe(fields_[2], 256, channel);
        // Channel, divisor, start and stop are checked for form but not stored in this mode.
        // !(period > 0.0) refuses NaN as well as zero and negative values.
        if (!channelOk || !IsStarOrNumber(fields_[3]) || !ParseDecimal(fields_[4], period) || !(period > 0.0) ||
            !IsStarOrNumber(fields_[5]) || !IsStarOrNumber(fields_[6]))
            return TextError::kInvalidValue;
        // Milliseconds become nanoseconds, so 2.5 gives 2500000. The cap of 1e9 ms keeps the
        // product at 1e15, within the range of llround, and a period that rounds to 0 is raised to
        // 1.
        trigger.periodNs = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(std::min(period, 1e9) * 1e6)));
    } else if (mode == "P") {
        trigger.positionMode = true;
        trigger.hasStop = fields_[6] != "*";
        if (!ParseProbe(fields_[2], 256, trigger.channel) || !ParseDecimal(fields_[3], trigger.divisor) ||
            trigger.divisor == 0.0 || !ParseDecimal(fields_[4], trigger.distance) || trigger.distance == 0.0 ||
            !ParseDecimal(fields_[5], trigger.start) || (trigger.hasStop && !ParseDecimal(fields_[6], trigger.stop)))
            return TextError::kInvalidValue;
    } else {
        return TextError::kInvalidValue;
    }
    engine_.DefineTrigger(trigger, now);
    return TextError::kNone;
}

// "#1#" on 0x31 (activate) and 0x32 (inactivate).
TextError CommandInterpreter::Trigger(bool activate, uint64_t now)
{
    if (fields_.Count() != 1)
        return TextError::kFieldCount;
    if (!activate) {
        engine_.InactivateTrigger(now);
        return TextError::kNone;
    }
    return engine_.ActivateTrigger(now) ? TextError::kNone : TextError::kNotDefined;
}

// "#1;1;1;<values>#" defines dynamic measurement 1 on trigger 1, "#1;1;0;*#" stops it.
TextError CommandInterpreter::Measurement(uint64_t now)
{
    if (fields_.Count() != 4)
        return TextError::kFieldCount;
    if (fields_[1] != "1")
        return TextError::kInvalidValue;
    if (fields_[2] == "0") {
        // The last field must be well formed even though stopping does not use it.
        if (!IsStarOrNumber(fields_[3]))
            return TextError::kInvalidValue;
        engine_.StopMeasurement(now);
        return TextError::kNone;
    }
    uint32_t values = 0;
    if (fields_[2] != "1" || !ParseUnsigned(fields_[3], maxValues_, values) || values == 0)
        return TextError::kInvalidValue;
    engine_.DefineMeasurement(values, now);
    return TextError::kNone;
}

} // namespace ostrelsim
