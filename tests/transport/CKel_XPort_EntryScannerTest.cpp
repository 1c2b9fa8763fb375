/*
 * Runs a scanner of address texts over a table of cases and checks two results: the count of
 * numbers it returns and the slots it fills. One format describes a single address with port, the
 * other a bracketed range of last octets. Slots the scan does not reach must still be zero, so a
 * number stored but not counted also fails a case. Two further tests bound the scan by text size
 * and by output count.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "CKel_XPort_EntryScanner.h"

namespace {

constexpr const char* kAddress = "%d.%d.%d.%d:%d";
constexpr const char* kRange = "%d.%d.%d.[%d,%d]:%d";

struct SScanCase {
    const char* name;
    const char* format;
    const char* text;
    uint32_t stored;
    std::array<int32_t, 6> values;  // numbers not reached stay 0

    // GoogleTest finds this friend by argument-dependent lookup; without it a case would be
    // printed as raw bytes.
    friend void PrintTo(const SScanCase& c, std::ostream* os) { *os << c.name; }
};

class EntryScannerTest : public ::testing::TestWithParam<SScanCase> {};

TEST_P(EntryScannerTest, StopsAtTheFirstMismatchLikeScanf)
{
    const SScanCase& c = GetParam();
    char buffer[32] = {};
    // Copying at most 31 bytes into the zeroed buffer keeps its last byte zero, so the text stays
    // terminated.
    std::strncpy(buffer, c.text, sizeof buffer - 1);
    std::array<int32_t, 6> values{};
    // The limit of 6 fits the longer format exactly, so in these cases only the text or the end of
    // the format ends a scan.
    EXPECT_EQ(CKel_XPort_EntryScanner::Scan(buffer, sizeof buffer, c.format, values.data(), 6),
              c.stored);
    EXPECT_EQ(values, c.values);
}

// Blanks are skipped before a number but not before a literal: " 1. 2." scans on, while "1 .2"
// stops after 1. A number beyond 32 bits keeps its low bits: 4294967297 is 2^32 + 1 and is stored
// as 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryScannerTest,
    ::testing::Values(
        SScanCase{"Address", kAddress, "192.168.0.10:10001", 5, {192, 168, 0, 10, 10001}},
        SScanCase{"AddressWithoutPort", kAddress, "10.0.0.2", 4, {10, 0, 0, 2}},
        SScanCase{"AddressWithEmptyPort", kAddress, "10.0.0.2:", 4, {10, 0, 0, 2}},
        SScanCase{"Garbage", kAddress, "garbage", 0, {}},
        SScanCase{"Empty", kAddress, "", 0, {}},
        SScanCase{"TwoNumbers", kAddress, "1.2", 2, {1, 2}},
        SScanCase{"EmptyOctet", kAddress, "1..3.4:5", 1, {1}},
        SScanCase{"BlanksAndSigns", kAddress, " 1. 2.\t3.+4:-1", 5, {1, 2, 3, 4, -1}},
        SScanCase{"BlankBeforeDot", kAddress, "1 .2.3.4:5", 1, {1}},
        SScanCase{"SignWithoutDigits", kAddress, "1.2.3.-:5", 3, {1, 2, 3}},
        SScanCase{"BeyondOctetAndPort", kAddress, "257.2.3.4:70000", 5, {257, 2, 3, 4, 70000}},
        SScanCase{"Beyond32Bits", kAddress, "4294967297.0.0.1:9", 5, {1, 0, 0, 1, 9}},
        SScanCase{"TrailingText", kAddress, "1.2.3.4:5x", 5, {1, 2, 3, 4, 5}},
        SScanCase{"Range", kRange, "192.168.1.[5,7]:10001", 6, {192, 168, 1, 5, 7, 10001}},
        SScanCase{"RangeWithoutBrackets", kRange, "192.168.1.5:10001", 3, {192, 168, 1}},
        SScanCase{"RangeBlankBeforeComma", kRange, "192.168.1.[5 , 7]:1", 4, {192, 168, 1, 5}},
        SScanCase{"RangeBlankInBracket", kRange, "192.168.1.[ 5, 7]:1", 6, {192, 168, 1, 5, 7, 1}},
        SScanCase{"RangeWithoutPort", kRange, "1.2.3.[250,255]", 5, {1, 2, 3, 250, 255}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EntryScannerBoundsTest, NeverReadsBeyondTheGivenSize)
{
    // No NUL in the buffer: the scan must stop at its end. A sanitizer build catches a read
    // past it; the number cut at the end shows where the scan stopped.
    char buffer[32];
    std::memcpy(buffer, "1.2.3.4:12345678901234567890123", 32);
    int32_t values[5] = {};
    EXPECT_EQ(CKel_XPort_EntryScanner::Scan(buffer, sizeof buffer, kAddress, values, 5), 5u);
    EXPECT_EQ(values[3], 4);

    int32_t cut[5] = {};
    // Size 6 covers just "1.2.3.", so the fourth number lies outside and 3 is returned.
    EXPECT_EQ(CKel_XPort_EntryScanner::Scan("1.2.3.4:99", 6, kAddress, cut, 5), 3u);
    EXPECT_EQ(cut[2], 3);
}

TEST(EntryScannerBoundsTest, StoresNoMoreNumbersThanAskedFor)
{
    // The 42 marks the slot just past the limit of 2; a third store would overwrite it.
    int32_t values[3] = {0, 0, 42};
    EXPECT_EQ(CKel_XPort_EntryScanner::Scan("1.2.3.4:5", 32, kAddress, values, 2), 2u);
    EXPECT_EQ(values[2], 42);
}

}  // namespace
