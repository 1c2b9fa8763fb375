/*
 * Builds the device's command texts as plain strings: a leading "#1", further fields separated by
 * ";" and a closing "#". Nothing is sent or checked here; field contents go in exactly as given.
 */
#include "TDeviceCommands.h"

std::string TDeviceCommands::DateTime(int year, int month, int day, int hour, int minute,
                                      int second, int millisecond)
{
    std::string text = "#1";
    for (const int field : {year, month, day, hour, minute, second, millisecond})
        text += ";" + std::to_string(field);
    return text + "#";
}

std::string TDeviceCommands::ChannelList(const std::vector<uint32_t>& probes)
{
    std::string text = "#1";
    for (const uint32_t probe : probes)
        text += ";T" + std::to_string(probe);
    return text + "#";
}

std::string TDeviceCommands::Trigger1() { return "#1#"; }

std::string TDeviceCommands::TimeTrigger(TDynTimePeriod period)
{
    switch (period) {
    case TDynTimePeriod::us100: return "#1;T;*;1;0.1;*;*#";
    case TDynTimePeriod::ms1: return "#1;T;*;1;1;*;*#";
    // ms10 leaves the switch for the final return, so a value outside the enumeration also gets
    // the 10 ms text.
    case TDynTimePeriod::ms10: break;
    }
    return "#1;T;*;1;10;*;*#";
}

std::string TDeviceCommands::PositionTrigger(const TDynPosTrigger& trigger)
{
    // Distance comes before start, unlike the order of the edits on the form.
    return "#1;P;" + trigger.channel + ";" + trigger.divisor + ";" + trigger.distance + ";" +
           trigger.start + ";" + trigger.stop + "#";
}

std::string TDeviceCommands::DefineMeasurement(uint32_t values)
{
    return "#1;1;1;" + std::to_string(values) + "#";
}

std::string TDeviceCommands::StopMeasurement() { return "#1;1;0;*#"; }
