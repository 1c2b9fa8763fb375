// The store in memory: string reads with their buffer rules, name order, section order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "CKelCfg.h"
#include "KelCfgTestSupport.h"

using namespace std::string_literals;

namespace {

constexpr uint32_t Untouched = 0xA5A5A5A5;

struct SGetStringCase {
    const char* what;
    const char* section;
    const char* entry;
    bool nullBuffer;
    uint32_t size;
    const char* defaultText;
    // True when the stored value itself arrived in the buffer. A copied default still gives false,
    // so the caller can tell the two apart.
    bool result;
    std::string buffer;  // the whole 8-byte buffer afterwards; it starts as "XXXXXXXX"
    // Size reported through the last argument, NUL included: 4 for "abc" or "OFF". It is 0 when
    // there is neither a value nor a default, and stays Untouched when an argument is refused.
    uint32_t needed;
    friend void PrintTo(const SGetStringCase& c, std::ostream* os) { *os << c.what; }
};

class GetStringTest : public ::testing::TestWithParam<SGetStringCase> {};

TEST_P(GetStringTest, FollowsTheBufferRules)
{
    const SGetStringCase& param = GetParam();
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "abc"));
    char buffer[8];
    // The X bytes show how far a call wrote, including NULs and anything past the size it was
    // given.
    std::memset(buffer, 'X', sizeof buffer);
    uint32_t needed = Untouched;
    EXPECT_EQ(cfg.GetString(param.section, param.entry, param.nullBuffer ? nullptr : buffer,
                            param.size, param.defaultText, &needed),
              param.result)
        << param.what;
    // The explicit length compares all 8 bytes. A string built from the pointer alone would end at
    // the first NUL and hide the padding.
    EXPECT_EQ(std::string(buffer, sizeof buffer), param.buffer) << param.what;
    EXPECT_EQ(needed, param.needed) << param.what;
}

// The s suffix keeps the embedded NULs in the expected buffers. With size 6, "abc" gives three
// characters and three NULs, and the last two X stay. With size 3 the value and its NUL do not
// fit: the result is a single NUL at the front, not a shortened text. Null arguments and size 0
// leave both buffer and needed as they were, even with a default at hand.
INSTANTIATE_TEST_SUITE_P(Cases, GetStringTest, ::testing::Values(
    SGetStringCase{"fits, rest NUL", "S", "k", false, 6, nullptr, true, "abc\0\0\0XX"s, 4},
    SGetStringCase{"exact fit", "S", "k", false, 4, nullptr, true, "abc\0XXXX"s, 4},
    SGetStringCase{"one short", "S", "k", false, 3, nullptr, false, "\0XXXXXXX"s, 4},
    SGetStringCase{"missing, no default", "S", "x", false, 6, nullptr, false, "\0XXXXXXX"s, 0},
    SGetStringCase{"missing section", "T", "k", false, 6, nullptr, false, "\0XXXXXXX"s, 0},
    SGetStringCase{"default copied", "S", "x", false, 6, "OFF", false, "OFF\0\0\0XX"s, 4},
    SGetStringCase{"default too long", "S", "x", false, 3, "OFF", false, "\0XXXXXXX"s, 4},
    SGetStringCase{"default unused", "S", "k", false, 6, "OFF", true, "abc\0\0\0XX"s, 4},
    SGetStringCase{"case-sensitive", "s", "k", false, 6, nullptr, false, "\0XXXXXXX"s, 0},
    SGetStringCase{"null section", nullptr, "k", false, 6, "d", false, "XXXXXXXX", Untouched},
    SGetStringCase{"null entry", "S", nullptr, false, 6, "d", false, "XXXXXXXX", Untouched},
    SGetStringCase{"null buffer", "S", "k", true, 6, "d", false, "XXXXXXXX", Untouched},
    SGetStringCase{"size 0", "S", "k", false, 0, "d", false, "XXXXXXXX", Untouched}));

// Any false result ends the walk, so the names used here must fit the 64-byte buffer with their
// NUL.
std::vector<std::string> SectionOrder(const CKelCfg& cfg)
{
    std::vector<std::string> names;
    char buffer[64];
    for (uint32_t i = 0; cfg.GetSectionName(i, sizeof buffer, buffer, nullptr); ++i) {
        names.emplace_back(buffer);
    }
    return names;
}

// Walks the entries as SectionOrder walks the sections. An empty list does not tell a section
// without entries from a refused call.
std::vector<std::string> KeyOrder(const CKelCfg& cfg, const char* section)
{
    std::vector<std::string> names;
    char buffer[64];
    for (uint32_t i = 0; cfg.GetKeyName(section, i, sizeof buffer, buffer, nullptr); ++i) {
        names.emplace_back(buffer);
    }
    return names;
}

TEST(StoreTest, EntriesInUnsignedByteOrderPrefixFirst)
{
    CKelCfg cfg;
    // Added out of order on purpose. Where char is signed, "\xE4" is -28 and a signed comparison
    // would put it first; as an unsigned byte it is 228 and comes last, after "\x7F" with 127.
    for (const char* name : {"\xE4", "b", "abc", "Z", "ab", "a", "\x7F"}) {
        ASSERT_TRUE(cfg.SetString("S", name, "v"));
    }
    const std::vector<std::string> expected = {"Z", "a", "ab", "abc", "b", "\x7F", "\xE4"};
    EXPECT_EQ(KeyOrder(cfg, "S"), expected);
}

TEST(StoreTest, SectionOrderStableWhileNoSectionIsAddedOrRemoved)
{
    CKelCfg cfg;
    std::set<std::string> all;
    for (int i = 0; i < 100; ++i) {
        // 7919 shares no factor with 1000, so the 100 names are distinct, and they come in
        // scattered order: 0, 919, 838 and so on.
        const std::string name = "Section" + std::to_string(i * 7919 % 1000);
        ASSERT_TRUE(cfg.SetString(name.c_str(), "k", "v"));
        all.insert(name);
    }
    const std::vector<std::string> order = SectionOrder(cfg);
    ASSERT_EQ(order.size(), all.size());
    // Together with the size check this shows that no section is missing or listed twice. The
    // order itself is not prescribed, just recorded as the reference for the steps below.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), all) << "each section once";

    // Entries change, sections are read and looked for: the order stays.
    uint32_t value = 0;
    // Each pass replaces k, adds n and removes k again, so the entries of every section change
    // while the set of sections does not.
    for (const std::string& name : order) {
        ASSERT_TRUE(cfg.SetString(name.c_str(), "k", "w"));
        ASSERT_TRUE(cfg.SetDword(name.c_str(), "n", 5));
        ASSERT_TRUE(cfg.DeleteEntry(name.c_str(), "k"));
        cfg.GetDword(name.c_str(), "n", value, 0);
        // Looking for a missing section must not create it; the comparison below would show the
        // additional name.
        cfg.GetDword("NoSuchSection", "n", value, 0);
        EXPECT_FALSE(cfg.DeleteSection("NoSuchSection"));
        EXPECT_EQ(SectionOrder(cfg), order);
    }
    CTempDir dir;
    // Writing the store to disk must not rearrange it either.
    ASSERT_TRUE(cfg.Save(dir.File("Kel.cfg").c_str()));
    EXPECT_EQ(SectionOrder(cfg), order);
}

TEST(StoreTest, SetStringReplacesAndDeleteEntryKeepsTheSection)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "one"));
    ASSERT_TRUE(cfg.SetString("S", "k", "two"));
    EXPECT_EQ(Dump(cfg), "[S] k=two");
    EXPECT_TRUE(cfg.DeleteEntry("S", "k"));
    // The second removal finds nothing and returns false, yet the section stays, now without
    // entries.
    EXPECT_FALSE(cfg.DeleteEntry("S", "k"));
    EXPECT_EQ(Dump(cfg), "[S]");
    // Starts at 1 so that the expected 0 has to come from the call.
    uint32_t count = 1;
    EXPECT_TRUE(cfg.GetKeyCount("S", count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(cfg.DeleteSection("S"));
    EXPECT_FALSE(cfg.DeleteSection("S"));
    EXPECT_EQ(cfg.GetSectionCount(), 0u);
}

TEST(StoreTest, NullArgumentsChangeNothing)
{
    CKelCfg cfg;
    EXPECT_FALSE(cfg.SetString(nullptr, "k", "v"));
    EXPECT_FALSE(cfg.SetString("S", nullptr, "v"));
    EXPECT_FALSE(cfg.SetString("S", "k", nullptr));
    // Checked before the first valid SetString: a refused call must not leave an empty section "S"
    // behind.
    EXPECT_EQ(cfg.GetSectionCount(), 0u);
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    EXPECT_FALSE(cfg.DeleteSection(nullptr));
    EXPECT_FALSE(cfg.DeleteEntry(nullptr, "k"));
    EXPECT_FALSE(cfg.DeleteEntry("S", nullptr));
    uint32_t count = Untouched;
    EXPECT_FALSE(cfg.GetKeyCount(nullptr, count));
    // A section that does not exist is refused like a null name, and count keeps its old value.
    EXPECT_FALSE(cfg.GetKeyCount("T", count));
    EXPECT_EQ(count, Untouched);
    uint32_t needed = Untouched;
    // Index 0 exists for both the section and its entry, so here the null buffer is what causes
    // the refusal.
    EXPECT_FALSE(cfg.GetSectionName(0, 8, nullptr, &needed));
    EXPECT_FALSE(cfg.GetKeyName("S", 0, 8, nullptr, &needed));
    EXPECT_FALSE(cfg.GetKeyName(nullptr, 0, 8, nullptr, &needed));
    EXPECT_EQ(needed, Untouched);
    EXPECT_EQ(Dump(cfg), "[S] k=v");
}

TEST(StoreTest, EmptyNamesAreHeldInMemory)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("", "", "v"));
    char buffer[4] = "XXX";
    EXPECT_TRUE(cfg.GetString("", "", buffer, sizeof buffer, nullptr));
    EXPECT_STREQ(buffer, "v");
    uint32_t needed = 0;
    EXPECT_TRUE(cfg.GetSectionName(0, sizeof buffer, buffer, &needed));
    // An empty name still needs one byte for its NUL.
    EXPECT_EQ(needed, 1u);
}

}  // namespace
