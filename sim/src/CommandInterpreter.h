#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "DynamicEngine.h"
#include "TextFields.h"
#include "ostrelsim/Counters.h"
#include "ostrelsim/DeviceState.h"

namespace ostrelsim {

// Numbers of the error replies "#<n>#" to text commands.
enum class TextError : uint8_t {
    kNone = 0,            // "#0#": accepted
    kUnknownOpcode = 1,   // no such command on this opcode
    kNotText = 2,         // does not begin and end with "#"
    kUnknownObject = 3,   // first field is not "1"
    kFieldCount = 4,      // wrong number of fields
    kInvalidValue = 5,    // a field that is not a valid value for its place
    kNotDefined = 6,      // trigger 1 activated before it was defined
};

// The text commands of the measuring system, on their command channels.
class CommandInterpreter {
public:
    CommandInterpreter(DynamicEngine& engine, const std::string& systemString);

    static bool IsTextOpcode(uint8_t opcode);
    void SetProbeCount(uint32_t probeCount) { probeCount_ = probeCount; }
    void SetMaxValues(uint32_t maxValues) { maxValues_ = maxValues; }

    // Executes the command and writes its reply text (cut to room); returns the reply length.
    std::size_t Execute(uint8_t opcode, const uint8_t* text, std::size_t length, uint8_t* out, std::size_t room,
                        uint64_t now, Counters& counters);

    const DeviceClock& Clock() const { return clock_; }

private:
    TextError Run(uint8_t opcode, const uint8_t* text, std::size_t length, uint64_t now);
    TextError SystemString();
    TextError SetClock();
    TextError WriteChannelList(uint64_t now);
    TextError DefineTrigger(uint64_t now);
    TextError Trigger(bool activate, uint64_t now);
    TextError Measurement(uint64_t now);

    DynamicEngine& engine_;
    const std::string& systemString_;
    uint32_t probeCount_ = 48;
    uint32_t maxValues_ = 0;
    TextFields fields_;
    bool answerSystemString_ = false;
    DeviceClock clock_;
};

} // namespace ostrelsim
