// One trace line: its columns, its end, and what it does with texts it cannot show as they are.
#include <gtest/gtest.h>

#include <string>

#include "CKelTraceLine.h"

namespace {

// The length is passed along, so a null byte inside the line or a wrong length shows in the
// comparison instead of ending the text early.
std::string TextOf(CKelTraceLine& line)
{
    return std::string(line.Text(), line.Length());
}

}  // namespace

TEST(CKelTraceLineTest, HasTheColumnsAndOneNewline)
{
    // The time is shown divided by a million with three decimals, so 12'345'678'901'234 becomes
    // 12345678.901.
    CKelTraceLine line(EKelTraceLevel::Warn, EKelTraceThread::Reception,
                       "XPORT_127.000.000.001:10001", 12'345'678'901'234ull);
    line.Append("reply rejected: sequence %u", 11u);
    EXPECT_EQ(TextOf(line),
              "12345678.901 reception XPORT_127.000.000.001:10001 warn reply rejected: sequence "
              "11\n");
}

TEST(CKelTraceLineTest, NamesNoDeviceWithADash)
{
    // A null id and an empty one must both give the dash, so that the columns after it keep their
    // places.
    for (const char* id : {static_cast<const char*>(nullptr), ""}) {
        CKelTraceLine line(EKelTraceLevel::Info, EKelTraceThread::Caller, id, 1'000'000ull);
        line.Append("unload");
        EXPECT_EQ(TextOf(line), "1.000 caller - info unload\n");
    }
}

TEST(CKelTraceLineTest, LongTextsAreCutAndMarked)
{
    const std::string longText(3 * CKelTraceLine::kCapacity, 'x');
    CKelTraceLine printed(EKelTraceLevel::Debug, EKelTraceThread::Exchange, nullptr, 0);
    printed.Append("%s", longText.c_str());
    // The first append has already overrun the line, so this one must leave the cut mark at the
    // end untouched.
    printed.Append("never shown");
    // At two digits and a space each, 1200 bytes come to about 3600 characters, which must be cut
    // as well.
    const uint8_t bytes[1200] = {};
    CKelTraceLine dumped(EKelTraceLevel::Wire, EKelTraceThread::Exchange, nullptr, 0);
    dumped.AppendHex(bytes, sizeof bytes);
    for (CKelTraceLine* line : {&printed, &dumped}) {
        const std::string text = TextOf(*line);
        EXPECT_LT(text.size(), CKelTraceLine::kCapacity);
        EXPECT_EQ(text.substr(text.size() - 4), "...\n");
        EXPECT_EQ(text.find("never"), std::string::npos);
        EXPECT_EQ(text.find('\n'), text.size() - 1);
    }
}

TEST(CKelTraceLineTest, ControlCharactersCannotSplitTheLineOrSteerATerminal)
{
    CKelTraceLine line(EKelTraceLevel::Error, EKelTraceThread::Caller, nullptr, 0);
    // The newline and the escape character must each turn into one question mark; what follows
    // them stays readable, but as part of this line.
    line.Append("Address1=%s", "1.2.3.4\n0.000 caller - error forged\x1b[2J");
    const std::string text = TextOf(line);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("1.2.3.4?0.000 caller - error forged?[2J"), std::string::npos);
}

TEST(CKelTraceLineTest, HexBytesAreUpperCaseAndSpaced)
{
    const uint8_t bytes[] = {0x5A, 0x02, 0xff};
    CKelTraceLine line(EKelTraceLevel::Wire, EKelTraceThread::Exchange, nullptr, 0);
    line.AppendHex(bytes, sizeof bytes);
    EXPECT_EQ(TextOf(line), "0.000 exchange - wire 5A 02 FF\n");
}
