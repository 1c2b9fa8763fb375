// The device's text commands as the demo sends them: the date and time and the system string at
// connection, and the chain that sets up, starts and stops dynamic measurement 1. Qt-free, so that
// the terminal tool sends the very same texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sampling period of a time-controlled recording.
enum class TDynTimePeriod { us100, ms1, ms10 };

// The five fields of a position-controlled trigger, as the user typed them.
struct TDynPosTrigger {
    std::string channel;  // "T1" .. "T256"
    std::string divisor;
    std::string distance;
    std::string start;
    std::string stop;  // a number or "*"
};

class TDeviceCommands {
public:
    // "#1;yyyy;m;d;h;m;s;z#", each field without leading zeros (opcSAbstT).
    static std::string DateTime(int year, int month, int day, int hour, int minute, int second,
                                int millisecond);
    // "#1#": asks for the system string (opcRSS).
    static std::string SystemString() { return "#1#"; }
    // "#1;T1;T2;T3#": the probes in the order given (ascending is the caller's part).
    static std::string ChannelList(const std::vector<uint32_t>& probes);
    // "#1#": activates or inactivates trigger 1.
    static std::string Trigger1();
    static std::string TimeTrigger(TDynTimePeriod period);
    static std::string PositionTrigger(const TDynPosTrigger& trigger);
    // "#1;1;1;<values>#"
    static std::string DefineMeasurement(uint32_t values);
    // "#1;1;0;*#"
    static std::string StopMeasurement();
    // "#0#": the reply of an accepted command.
    static bool Accepted(const std::string& reply) { return reply == "#0#"; }
};
