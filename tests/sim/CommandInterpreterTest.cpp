/*
 * Sends text commands to a simulated module and checks the replies, the counters and the state
 * they leave behind. The table-driven test sends one command per case and expects counters that
 * started at zero, so exactly one of the two must read 1. The later tests send several commands or
 * change the device settings first, to see that accepted commands take effect and refused ones
 * change nothing. Commands and replies consist of fields between '#' signs, separated by
 * semicolons.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"

namespace simtest {
namespace {

struct CommandCase {
    const char* name;
    uint8_t opcode;
    const char* text;
    // The error numbers in the table go by the kind of fault: 1 for an unknown opcode, 2 for text
    // not framed by '#', 3 for an object other than 1, 4 for a wrong number of fields, 5 for a
    // value that is malformed or out of range, 6 for activating a trigger that was not defined.
    const char* reply;

    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class TextCommandTest : public SimFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TextCommandTest, AnswersAsDocumented)
{
    const CommandCase& c = GetParam();
    EXPECT_EQ(Command(c.opcode, c.text), c.reply);
    const ostrelsim::Counters counters = module->GetCounters();
    // Error replies are "#<n>#" with n from 1; the system string is an accepted reply of its own.
    const std::string reply = c.reply;
    // This relies on error numbers of one digit: "#5#" has three characters, but "#10#" would pass
    // for an accepted reply.
    const bool accepted = reply == "#0#" || reply.size() > 3;
    EXPECT_EQ(counters.textCommandsAccepted, accepted ? 1u : 0u);
    EXPECT_EQ(counters.textCommandsRefused, accepted ? 0u : 1u);
}

// Many rows sit at the edge of a range. 2016 has a 29 February and 2015 has none; hour 24 and
// millisecond 1000 are one too many. A channel list must rise strictly and may go up to T48 here,
// while the channel of a position trigger may go up to T256. Decimals take a point or a comma, so
// the divisor 0,0 is zero too and is refused. Period and distance must not be zero either, but the
// field after the distance may be negative.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextCommandTest,
    ::testing::Values(
        CommandCase{"SystemString", 0x05, "#1#", "#Ostrel-Sim;V1.20;SIM-0001#"},
        CommandCase{"SystemStringExtraField", 0x05, "#1;2#", "#4#"},
        CommandCase{"SystemStringOtherObject", 0x05, "#2#", "#3#"},
        CommandCase{"DateTime", 0x3A, "#1;2016;2;8;11;49;17;123#", "#0#"},
        CommandCase{"DateTimeLeapDay", 0x3A, "#1;2016;2;29;23;59;59;999#", "#0#"},
        CommandCase{"DateTimeNoLeapDay", 0x3A, "#1;2015;2;29;0;0;0;0#", "#5#"},
        CommandCase{"DateTimeMonth13", 0x3A, "#1;2016;13;1;0;0;0;0#", "#5#"},
        CommandCase{"DateTimeHour24", 0x3A, "#1;2016;1;1;24;0;0;0#", "#5#"},
        CommandCase{"DateTimeMillisecond1000", 0x3A, "#1;2016;1;1;0;0;0;1000#", "#5#"},
        CommandCase{"DateTimeShort", 0x3A, "#1;2016;1;1#", "#4#"},
        CommandCase{"ChannelList", 0x22, "#1;T1;T2;T3#", "#0#"},
        CommandCase{"ChannelListSparse", 0x22, "#1;T10;T48#", "#0#"},
        CommandCase{"ChannelListDescending", 0x22, "#1;T2;T1#", "#5#"},
        CommandCase{"ChannelListDuplicate", 0x22, "#1;T1;T1#", "#5#"},
        CommandCase{"ChannelListBeyondProbes", 0x22, "#1;T49#", "#5#"},
        CommandCase{"ChannelListT0", 0x22, "#1;T0#", "#5#"},
        CommandCase{"ChannelListLeadingZero", 0x22, "#1;T01#", "#5#"},
        CommandCase{"ChannelListEmpty", 0x22, "#1#", "#4#"},
        CommandCase{"ChannelListOtherObject", 0x22, "#2;T1#", "#3#"},
        CommandCase{"NotFramedByHashes", 0x22, "1;T1", "#2#"},
        CommandCase{"EmptyCommand", 0x22, "", "#2#"},
        CommandCase{"TriggerTime100us", 0x30, "#1;T;*;1;0.1;*;*#", "#0#"},
        CommandCase{"TriggerTime1ms", 0x30, "#1;T;*;1;1;*;*#", "#0#"},
        CommandCase{"TriggerTime10ms", 0x30, "#1;T;*;1;10;*;*#", "#0#"},
        CommandCase{"TriggerTimeCommaPeriod", 0x30, "#1;T;*;1;2,5;*;*#", "#0#"},
        CommandCase{"TriggerTimeZeroPeriod", 0x30, "#1;T;*;1;0;*;*#", "#5#"},
        CommandCase{"TriggerTimeNegativePeriod", 0x30, "#1;T;*;1;-1;*;*#", "#5#"},
        CommandCase{"TriggerPosition", 0x30, "#1;P;T1;1;20;0;20000#", "#0#"},
        CommandCase{"TriggerPositionDecimals", 0x30, "#1;P;T256;2,5;0.5;-3;*#", "#0#"},
        CommandCase{"TriggerPositionDivisor0", 0x30, "#1;P;T1;0;20;0;*#", "#5#"},
        CommandCase{"TriggerPositionDivisor00", 0x30, "#1;P;T1;0,0;20;0;*#", "#5#"},
        CommandCase{"TriggerPositionDivisorText", 0x30, "#1;P;T1;abc;20;0;*#", "#5#"},
        CommandCase{"TriggerPositionDistance0", 0x30, "#1;P;T1;1;0;0;*#", "#5#"},
        CommandCase{"TriggerPositionBadStop", 0x30, "#1;P;T1;1;20;0;x#", "#5#"},
        CommandCase{"TriggerPositionChannel257", 0x30, "#1;P;T257;1;20;0;*#", "#5#"},
        CommandCase{"TriggerUnknownMode", 0x30, "#1;X;*;1;1;*;*#", "#5#"},
        CommandCase{"TriggerShort", 0x30, "#1;P;T1;1;20;0#", "#4#"},
        CommandCase{"ActivateUndefinedTrigger", 0x31, "#1#", "#6#"},
        CommandCase{"ActivateExtraField", 0x31, "#1;1#", "#4#"},
        CommandCase{"InactivateTrigger", 0x32, "#1#", "#0#"},
        CommandCase{"InactivateOtherTrigger", 0x32, "#2#", "#3#"},
        CommandCase{"DefineMeasurement", 0x50, "#1;1;1;1000#", "#0#"},
        CommandCase{"DefineMeasurementMillion", 0x50, "#1;1;1;1000000#", "#0#"},
        CommandCase{"StopMeasurement", 0x50, "#1;1;0;*#", "#0#"},
        CommandCase{"DefineMeasurementZero", 0x50, "#1;1;1;0#", "#5#"},
        CommandCase{"DefineMeasurementText", 0x50, "#1;1;1;abc#", "#5#"},
        CommandCase{"DefineMeasurementOtherTrigger", 0x50, "#1;2;1;10#", "#5#"},
        CommandCase{"DefineMeasurementShort", 0x50, "#1;1;1#", "#4#"},
        CommandCase{"UnknownTextOpcode", 0x23, "#1#", "#1#"}),
    [](const ::testing::TestParamInfo<CommandCase>& c) { return c.param.name; });

class CommandStateTest : public SimFixture {};

TEST_F(CommandStateTest, DateAndTimeBecomeTheDeviceClock)
{
    EXPECT_FALSE(module->State().clock.set);
    ASSERT_EQ(Command(0x3A, "#1;2016;2;8;11;49;17;123#"), "#0#");
    const ostrelsim::DeviceClock deviceClock = module->State().clock;
    EXPECT_TRUE(deviceClock.set);
    EXPECT_EQ((std::array<int, 7>{deviceClock.year, deviceClock.month, deviceClock.day, deviceClock.hour, deviceClock.minute, deviceClock.second,
                                  deviceClock.millisecond}),
              (std::array<int, 7>{2016, 2, 8, 11, 49, 17, 123}));
    // A refused date leaves the clock as it was.
    ASSERT_EQ(Command(0x3A, "#1;2016;2;30;0;0;0;0#"), "#5#");
    // 30 February shares its year and month with the date set before, so the day is the date field
    // that would betray a partial update.
    EXPECT_EQ(module->State().clock.day, 8);
}

TEST_F(CommandStateTest, ChannelListIsKeptAndARefusedOneChangesNothing)
{
    ASSERT_EQ(Command(0x22, "#1;T10;T48#"), "#0#");
    // The first T3 is valid by itself, so storing entries while still parsing would leave a 3 in
    // the list.
    ASSERT_EQ(Command(0x22, "#1;T3;T3#"), "#5#");
    EXPECT_EQ(module->State().channelList, (std::vector<uint32_t>{10, 48}));
}

TEST_F(CommandStateTest, SystemStringFollowsTheDeviceSettings)
{
    ostrelsim::DeviceSettings device;
    device.deviceName = "Bench";
    device.firmwareVersion = "V9";
    device.serialNumber = "42";
    // The settings change on an existing module, so the reply has to come from the current ones
    // and not from a string built earlier.
    module->SetDevice(device);
    EXPECT_EQ(Command(0x05, "#1#"), "#Bench;V9;42#");
}

TEST_F(CommandStateTest, ProbeCountBoundsTheChannelList)
{
    ostrelsim::DeviceSettings device;
    device.probeCount = 64;
    module->SetDevice(device);
    // With the default settings the table above has T49 refused; 64 probes move the bound, so T64
    // becomes the last channel accepted.
    EXPECT_EQ(Command(0x22, "#1;T1;T64#"), "#0#");
    EXPECT_EQ(Command(0x22, "#1;T65#"), "#5#");
}

} // namespace
} // namespace simtest
