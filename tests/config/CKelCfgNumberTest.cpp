// Numbers: which texts count as numbers and what they read as; the text SetDword writes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CKelCfg.h"

namespace {

// Puts texts and numbers into a fresh CKelCfg store and checks what its number readers make of
// them, mostly through tables of cases. Texts go in with SetString and come out with GetDword or
// GetByte, whose result tells whether the text counted as a number; if not, the output must hold
// the default passed in. SetDword is checked from the other side: its text is read with GetString,
// then turned back into a number with GetDword. No valid row expects Default, so a fallback cannot
// pass for a parsed number.
constexpr uint32_t Default = 0xDEADBEEF;

struct SNumberCase {
    std::string text;
    bool valid;
    uint32_t value;
    friend void PrintTo(const SNumberCase& c, std::ostream* os) { *os << '\'' << c.text << '\''; }
};

class GetDwordTest : public ::testing::TestWithParam<SNumberCase> {};

TEST_P(GetDwordTest, ReadsValidNumbersOnly)
{
    const SNumberCase& param = GetParam();
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "n", param.text.c_str()));
    // Starts at a value other than Default, so a failed read that leaves the output untouched is
    // caught.
    uint32_t value = 1;
    EXPECT_EQ(cfg.GetDword("S", "n", value, Default), param.valid) << '\'' << param.text << '\'';
    EXPECT_EQ(value, param.valid ? param.value : Default) << '\'' << param.text << '\'';
}

// Negative texts wrap modulo 2^32: "-0x10" gives 4294967296 - 16 = 4294967280. The size check
// comes before the sign, so "-4294967296" gives the largest value, not 0. In the last row 30
// characters leave no room for the terminator; cutting the text would drop the 7 and read as a
// valid 0, so it must be refused.
INSTANTIATE_TEST_SUITE_P(Validity, GetDwordTest, ::testing::Values(
    SNumberCase{"0x0000001F", true, 31},
    SNumberCase{"0x1F", false, 0},
    SNumberCase{"0x1f", false, 0},
    SNumberCase{"0x000000001F", false, 0},      // "0x" needs exactly eight digits
    SNumberCase{"0x0000001Fms", true, 31},      // text after the eight digits is allowed
    SNumberCase{"0xFFFFFFFF", true, 4294967295u},
    SNumberCase{"0x", false, 0},
    SNumberCase{"0xG", false, 0},
    SNumberCase{"0X1F", true, 31},
    SNumberCase{"0X000000001F", true, 31},
    SNumberCase{" 0x1F", true, 31},             // only a value that begins with "0x" is fixed
    SNumberCase{"010", true, 8},
    SNumberCase{"09", true, 0},                 // octal stops at the 9
    SNumberCase{"-1", true, 4294967295u},
    SNumberCase{"-0x10", true, 4294967280u},
    SNumberCase{"+7", true, 7},
    SNumberCase{"12ms", true, 12},
    SNumberCase{" \t42", true, 42},
    SNumberCase{"0", true, 0},
    SNumberCase{"2147483648", true, 2147483648u},
    SNumberCase{"-2147483648", true, 2147483648u},
    SNumberCase{"4294967295", true, 4294967295u},
    SNumberCase{"4294967296", true, 4294967295u},   // too large gives the largest
    SNumberCase{"99999999999999999999", true, 4294967295u},
    SNumberCase{"-4294967295", true, 1},
    SNumberCase{"-4294967296", true, 4294967295u},
    SNumberCase{"", false, 0},
    SNumberCase{"ms", false, 0},
    SNumberCase{"-", false, 0},
    SNumberCase{" ", false, 0},
    SNumberCase{std::string(28, '0') + "7", true, 7},  // 29 characters fit the 30-byte buffer
    SNumberCase{std::string(29, '0') + "7", false, 0}));

TEST(GetDwordTest, MissingEntryOrNullNameGivesTheDefault)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "n", "5"));
    uint32_t value = 1;
    EXPECT_FALSE(cfg.GetDword("S", "missing", value, Default));
    EXPECT_EQ(value, Default);
    // The call before left Default here; without the reset the next check would pass even if
    // GetDword wrote nothing.
    value = 1;
    EXPECT_FALSE(cfg.GetDword("T", "n", value, Default));
    EXPECT_EQ(value, Default);
    value = 1;
    EXPECT_FALSE(cfg.GetDword(nullptr, "n", value, Default));
    EXPECT_EQ(value, Default);
    value = 1;
    EXPECT_FALSE(cfg.GetDword("S", nullptr, value, Default));
    EXPECT_EQ(value, Default);
}

struct SByteCase {
    const char* text;
    bool valid;
    uint8_t value;
    friend void PrintTo(const SByteCase& c, std::ostream* os) { *os << '\'' << c.text << '\''; }
};

class GetByteTest : public ::testing::TestWithParam<SByteCase> {};

// A number too large for a byte is not a failure: 300 = 256 + 44 reads as 44, and 256 as 0. Only a
// text that GetDword would also refuse gives the default, 77.
TEST_P(GetByteTest, KeepsTheLowEightBits)
{
    const SByteCase& param = GetParam();
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "b", param.text));
    uint8_t value = 1;
    EXPECT_EQ(cfg.GetByte("S", "b", value, 77), param.valid) << param.text;
    EXPECT_EQ(value, param.valid ? param.value : 77) << param.text;
}

INSTANTIATE_TEST_SUITE_P(Bytes, GetByteTest, ::testing::Values(
    SByteCase{"300", true, 44},
    SByteCase{"255", true, 255},
    SByteCase{"256", true, 0},
    SByteCase{"-1", true, 255},
    SByteCase{"3", true, 3},
    SByteCase{"0x1F", false, 0},
    SByteCase{"x", false, 0}));

struct SDwordTextCase {
    uint32_t value;
    const char* text;
    friend void PrintTo(const SDwordTextCase& c, std::ostream* os) { *os << c.value; }
};

class SetDwordTest : public ::testing::TestWithParam<SDwordTextCase> {};

TEST_P(SetDwordTest, WritesSignedDecimalThatReadsBack)
{
    const SDwordTextCase& param = GetParam();
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetDword("S", "n", param.value));
    // The longest text, "-2147483648", takes 11 characters and a terminator.
    char text[16] = {};
    ASSERT_TRUE(cfg.GetString("S", "n", text, sizeof text, nullptr));
    EXPECT_STREQ(text, param.text);
    uint32_t back = 0;
    EXPECT_TRUE(cfg.GetDword("S", "n", back, 0));
    EXPECT_EQ(back, param.value);
}

// From 2147483648 up the text turns negative, and reading it back relies on the wrap: "-1" becomes
// 4294967295 again.
INSTANTIATE_TEST_SUITE_P(Texts, SetDwordTest, ::testing::Values(
    SDwordTextCase{4294967295u, "-1"},
    SDwordTextCase{2147483648u, "-2147483648"},
    SDwordTextCase{2147483647u, "2147483647"},
    SDwordTextCase{0, "0"},
    SDwordTextCase{800, "800"}));

TEST(SetDwordTest, NullNamesFail)
{
    CKelCfg cfg;
    EXPECT_FALSE(cfg.SetDword(nullptr, "n", 1));
    EXPECT_FALSE(cfg.SetDword("S", nullptr, 1));
    // The second call had a usable section name, so this also shows that a refused set leaves no
    // empty section behind.
    EXPECT_EQ(cfg.GetSectionCount(), 0u);
}

}  // namespace
