// Trimming as the settings readers use it: each chooses what to drop at either end.
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "KelText.h"

namespace {

struct STrimCase {
    std::string_view text;
    std::string_view configForm;   // leading blanks, trailing white space
    std::string_view profileForm;  // white space at both ends
    friend void PrintTo(const STrimCase& c, std::ostream* os)
    {
        *os << '"';
        for (const char ch : c.text) {
            switch (ch) {
            case '\t': *os << "\\t"; break;
            case '\r': *os << "\\r"; break;
            case '\n': *os << "\\n"; break;
            case '\v': *os << "\\v"; break;
            case '\f': *os << "\\f"; break;
            default: *os << ch;
            }
        }
        *os << '"';
    }
};

class TrimTest : public ::testing::TestWithParam<STrimCase> {};

TEST_P(TrimTest, DropsWhatEachReaderDrops)
{
    const STrimCase& param = GetParam();
    EXPECT_EQ(KelTrim(param.text, KelIsBlank, KelIsWhite), param.configForm);
    EXPECT_EQ(KelTrim(param.text, KelIsWhite, KelIsWhite), param.profileForm);
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimTest, ::testing::Values(
    STrimCase{"", "", ""},
    STrimCase{" \t\r\n", "", ""},
    STrimCase{"\n a", "\n a", "a"},
    STrimCase{" \t a b \t", "a b", "a b"},
    STrimCase{"\r\na\r\n", "\r\na", "a"},
    STrimCase{"\va\f", "\va\f", "\va\f"},
    STrimCase{"x", "x", "x"}));

}  // namespace
