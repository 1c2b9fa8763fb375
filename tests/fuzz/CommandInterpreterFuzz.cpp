// The simulator's text-command interpreter on any series of commands, with the recording they
// set up read out after each: every reply is a "#...#" text within its room, and every 0x60
// record fits its room.
//
// Input: commands of [opcode][length][text], device time moving on by the opcode's value in
// milliseconds between them.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "CommandInterpreter.h"
#include "DynamicEngine.h"
#include "FuzzPieces.h"

namespace {

constexpr size_t kReplyRoom = 1500;
constexpr size_t kRecordRoom = 800;

void CheckReply(const uint8_t* reply, size_t length)
{
    if (length < 3 || length > kReplyRoom || reply[0] != '#' || reply[length - 1] != '#')
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ostrelsim::DynamicEngine engine;
    engine.Configure(ostrelsim::SampleTiming::RealTime, 10.0);
    const std::string system = "#Ostrel-Sim;V1.20;SIM-0001#";
    ostrelsim::CommandInterpreter interpreter(engine, system);
    interpreter.SetMaxValues(100000);
    ostrelsim::Counters counters;
    uint64_t now = 0;
    FuzzPieces commands(data, size);
    uint8_t opcode = 0;
    const uint8_t* command = nullptr;
    size_t take = 0;
    while (commands.NextTagged(opcode, command, take)) {
        std::unique_ptr<uint8_t[]> text(new uint8_t[take == 0 ? 1 : take]);
        std::copy(command, command + take, text.get());
        now += uint64_t{opcode} * 1'000'000;
        std::unique_ptr<uint8_t[]> reply(new uint8_t[kReplyRoom]);
        CheckReply(reply.get(), interpreter.Execute(opcode, text.get(), take, reply.get(),
                                                    kReplyRoom, now, counters));
        std::unique_ptr<uint8_t[]> record(new uint8_t[kRecordRoom]);
        uint32_t values = 0;
        if (engine.WriteRecord(record.get(), kRecordRoom, now, values) > kRecordRoom)
            std::abort();
    }
    return 0;
}
