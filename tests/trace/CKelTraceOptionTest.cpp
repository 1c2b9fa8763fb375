// KEL_TRACE's text: a level, optionally a target; anything else leaves the sink off.
#include <gtest/gtest.h>

#include "CKelTraceOption.h"

namespace {

struct OptionCase {
    const char* text;
    EKelTraceLevel level;
    const char* target;
};

const OptionCase kCases[] = {
    {nullptr, EKelTraceLevel::Off, ""},
    {"", EKelTraceLevel::Off, ""},
    {"error", EKelTraceLevel::Error, ""},
    {"warn", EKelTraceLevel::Warn, ""},
    {"info", EKelTraceLevel::Info, ""},
    {"debug", EKelTraceLevel::Debug, ""},
    {"wire", EKelTraceLevel::Wire, ""},
    {"wire:kel-trace.log", EKelTraceLevel::Wire, "kel-trace.log"},
    {"debug:/tmp/a:b.log", EKelTraceLevel::Debug, "/tmp/a:b.log"},
    {"warn:", EKelTraceLevel::Warn, ""},
    // Unknown levels, in any spelling the names do not have: off, and the target is not kept.
    {"WIRE", EKelTraceLevel::Off, ""},
    {"verbose:/tmp/x.log", EKelTraceLevel::Off, ""},
    {"off:/tmp/x.log", EKelTraceLevel::Off, ""},
    {":/tmp/x.log", EKelTraceLevel::Off, ""},
    {"wire ", EKelTraceLevel::Off, ""},
};

}  // namespace

TEST(CKelTraceOptionTest, ReadsLevelAndTarget)
{
    for (const OptionCase& c : kCases) {
        const CKelTraceOption option = CKelTraceOption::Parse(c.text);
        const char* shown = c.text != nullptr ? c.text : "(none)";
        EXPECT_EQ(option.Level(), c.level) << shown;
        EXPECT_EQ(option.Target(), c.target) << shown;
    }
}
