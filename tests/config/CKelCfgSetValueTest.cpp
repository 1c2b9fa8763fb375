// What the exported functions let be set reads back the same after a save and a load; what
// would not (it would split, vanish or turn into other lines) is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>

#include "CKelCfg.h"
#include "CKelCfgInterface.h"
#include "KelCfgTestSupport.h"

namespace {

// The longest line the reader keeps, without its line end.
constexpr std::size_t LongestLine = 2007;

// The store as the model expects it back, in the form of Dump.
using Model = std::map<std::string, std::map<std::string, std::string>>;

std::string DumpModel(const Model& model)
{
    std::ostringstream out;
    for (const auto& [section, entries] : model) {
        out << '[' << section << ']';
        for (const auto& [key, value] : entries) {
            out << ' ' << key << '=' << value;
        }
    }
    return out.str();
}

// A value comes back without its leading and trailing blanks.
std::string Trimmed(const std::string& value)
{
    const std::size_t first = value.find_first_not_of(" \t");
    return first == std::string::npos
               ? std::string()
               : value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// Texts rich in what the file format gives meaning to.
class CTextSource {
public:
    explicit CTextSource(uint32_t seed) : m_random(seed) {}

    uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(m_random() % bound); }

    // A text of `length` characters. A short one takes a share of them (0 to 30 in 100) from
    // the syntax; a long one at most two, so that it is not always refused.
    std::string Text(std::size_t length)
    {
        static const char syntax[] = "=[];\r\n \t";
        static const char plain[] = "abzAZ09_.\x01\xe9";
        const uint32_t rate = std::array<uint32_t, 4>{0, 1, 10, 30}[Below(4)];
        std::string text(length, ' ');
        for (char& c : text) {
            c = length <= 16 && Below(100) < rate ? syntax[Below(sizeof syntax - 1)]
                                                  : plain[Below(sizeof plain - 1)];
        }
        for (uint32_t n = length > 16 ? Below(3) : 0; n > 0; --n) {
            text[Below(static_cast<uint32_t>(length))] = syntax[Below(sizeof syntax - 1)];
        }
        return text;
    }

    // A name: never empty, and without blanks at either end (which a load trims).
    std::string Name(std::size_t length)
    {
        std::string name = Text(length == 0 ? 1 : length);
        for (char* end : {&name.front(), &name.back()}) {
            if (*end == ' ' || *end == '\t') {
                *end = 'x';
            }
        }
        return name;
    }

    // Mostly short; now and then a length within two of `limit`.
    std::size_t Length(std::size_t limit)
    {
        return Below(8) == 0 ? limit - std::min<std::size_t>(limit, 2) + Below(5) : Below(9);
    }

private:
    std::mt19937 m_random;
};

// Random stores are set through the interface, saved and loaded again: the reloaded store is
// exactly what was accepted, values trimmed of blanks. Every set either succeeds or is refused
// with KEL_STATUS_INVALID_PARAMS and leaves the store as it was.
TEST(SetValueTest, WhatIsAcceptedReadsBackAfterASaveAndALoad)
{
    CTextSource source(20240917);
    CTempDir dir;
    const std::string path = dir.File("Kel.cfg");
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        CKelCfg cfg;
        Model model;
        // A few names used again and again, so that entries are replaced and sections shared.
        const std::string sections[] = {source.Name(source.Length(LongestLine - 2)),
                                        source.Name(3), source.Name(1)};
        const std::string keys[] = {source.Name(source.Length(LongestLine - 1)),
                                    source.Name(2), source.Name(5)};
        const uint32_t sets = 1 + source.Below(12);
        for (uint32_t i = 0; i < sets; ++i) {
            const std::string& section = sections[source.Below(3)];
            const std::string& key = keys[source.Below(3)];
            const std::size_t room = LongestLine - std::min(key.size() + 1, LongestLine);
            const std::string value = source.Text(source.Length(room));
            const std::string before = Dump(cfg);
            const KEL_STATUS status = CKelCfgInterface::SetStringValue(
                cfg, section.c_str(), key.c_str(), value.c_str());
            if (status == KEL_STATUS_SUCCESS) {
                model[section][key] = Trimmed(value);
                ++accepted;
            } else {
                ASSERT_EQ(status, KEL_STATUS_INVALID_PARAMS) << round;
                ASSERT_EQ(Dump(cfg), before) << round << ": a refused set changed the store";
                ++refused;
            }
        }
        ASSERT_EQ(CKelCfgInterface::SaveCfg(cfg, path.c_str()), KEL_STATUS_SUCCESS) << round;
        CKelCfg reloaded;
        ASSERT_TRUE(reloaded.Load(path.c_str())) << round;
        ASSERT_EQ(Dump(reloaded), DumpModel(model)) << round;
    }
    // Both kinds of set must have come up often for the property to say anything.
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused, 300);
}

struct SSetCase {
    const char* what;
    std::string section;
    std::string key;
    std::string value;
    KEL_STATUS status;
    friend void PrintTo(const SSetCase& c, std::ostream* os) { *os << c.what; }
};

class SetStringValueTest : public ::testing::TestWithParam<SSetCase> {};

// Starts from the store "[S] k=v", so that a refused set that still replaced "k" shows.
TEST_P(SetStringValueTest, RefusesWhatWouldNotReadBack)
{
    const SSetCase& param = GetParam();
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    EXPECT_EQ(CKelCfgInterface::SetStringValue(cfg, param.section.c_str(), param.key.c_str(),
                                               param.value.c_str()),
              param.status)
        << param.what;
    if (param.status != KEL_STATUS_SUCCESS) {
        EXPECT_EQ(Dump(cfg), "[S] k=v") << param.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetStringValueTest, ::testing::Values(
    SSetCase{"] in a section name", "S]", "k", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"LF in a section name", "S\nT", "k", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"CR in a section name", "S\r", "k", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"section name of blanks", " \t", "k", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"= in a key name", "S", "k=", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"LF in a key name", "S", "k\n", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"CR in a key name", "S", "\rk", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"key name begins with [", "S", "[k", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"key name begins with [ after blanks", "S", " \t[k", "x",
             KEL_STATUS_INVALID_PARAMS},
    SSetCase{"key name begins with ;", "S", ";k", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"key name begins with ; after blanks", "S", " ;k", "x", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"LF in a value", "S", "k", "one\n[XPort]", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"CR in a value", "S", "k", "one\rtwo", KEL_STATUS_INVALID_PARAMS},
    SSetCase{"header one over the limit", std::string(LongestLine - 1, 's'), "k", "x",
             KEL_STATUS_INVALID_PARAMS},
    SSetCase{"entry one over the limit", "S", "k", std::string(LongestLine - 1, 'v'),
             KEL_STATUS_INVALID_PARAMS},
    SSetCase{"key alone over the limit", "S", std::string(LongestLine, 'k'), "",
             KEL_STATUS_INVALID_PARAMS},
    SSetCase{"header at the limit", std::string(LongestLine - 2, 's'), "k", "x",
             KEL_STATUS_SUCCESS},
    SSetCase{"entry at the limit", "S", "k", std::string(LongestLine - 2, 'v'),
             KEL_STATUS_SUCCESS},
    SSetCase{"empty section name", "", "k", "x", KEL_STATUS_SUCCESS},
    SSetCase{"empty key name", "S", "", "x", KEL_STATUS_SUCCESS},
    SSetCase{"key name of blanks", "S", " \t", "x", KEL_STATUS_SUCCESS},
    SSetCase{"blanks around names and value", " S ", " k ", " \tx \t", KEL_STATUS_SUCCESS},
    SSetCase{"[ ; in a section name", "[;S", "k", "x", KEL_STATUS_SUCCESS},
    SSetCase{"] [ ; in a key name after its start", "S", "k][;", "x", KEL_STATUS_SUCCESS},
    SSetCase{"] [ ; = in a value", "S", "k", "[x];=y", KEL_STATUS_SUCCESS}));

// A number is checked as the text it is written as.
TEST(SetValueTest, SetDwordValueRefusesTheSameNamesAndLongLines)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    EXPECT_EQ(CKelCfgInterface::SetDwordValue(cfg, "S]", "k", 1), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(CKelCfgInterface::SetDwordValue(cfg, "S", "k=", 1), KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(CKelCfgInterface::SetDwordValue(cfg, "S", ";k", 1), KEL_STATUS_INVALID_PARAMS);
    // "-2147483648" takes eleven characters, "5" one.
    const std::string key(LongestLine - 1 - 11 + 1, 'k');
    EXPECT_EQ(CKelCfgInterface::SetDwordValue(cfg, "S", key.c_str(), 2147483648u),
              KEL_STATUS_INVALID_PARAMS);
    EXPECT_EQ(Dump(cfg), "[S] k=v");
    EXPECT_EQ(CKelCfgInterface::SetDwordValue(cfg, "S", key.c_str(), 5), KEL_STATUS_SUCCESS);
}

}  // namespace
