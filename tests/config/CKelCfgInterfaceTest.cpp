// The exported configuration functions' statuses and out parameters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>

#include "CKelCfg.h"
#include "CKelCfgInterface.h"
#include "KelCfgTestSupport.h"

using namespace std::string_literals;

namespace {

// Fills out parameters before a call. It differs from the 0 that failing calls must store, so a
// skipped write is told apart from a written zero.
constexpr uint32_t Untouched = 0xA5A5A5A5;

// GetSectionName and GetKeyName share their buffer rules; each case runs on both, with a store
// whose only section is "Net" and whose section "S" has the only entry "Net".
struct SNameCase {
    const char* what;
    uint32_t index;
    // The size told to the function, which may be less than the real 8 bytes. The bytes beyond it
    // reveal a write past the stated size.
    uint32_t size;
    bool nullBuffer;
    bool nullRequired;
    KEL_STATUS status;
    // The name's length plus its NUL, so 4 for "Net". It is 0 when no name is delivered for
    // another reason than a short buffer, and it is not compared when nullRequired is set.
    uint32_t required;
    std::string buffer;  // the whole 8-byte buffer afterwards; it starts as "XXXXXXXX"
    friend void PrintTo(const SNameCase& c, std::ostream* os) { *os << c.what; }
};

enum class EWhich { Section, Key };

void PrintTo(EWhich which, std::ostream* os)
{
    *os << (which == EWhich::Section ? "section" : "key");
}

// Combine pairs both functions with the nine rows, which gives 18 instances from one table.
class EnumerationTest : public ::testing::TestWithParam<std::tuple<EWhich, SNameCase>> {};

TEST_P(EnumerationTest, FollowsTheStatusTable)
{
    const auto& [which, param] = GetParam();
    CKelCfg cfg;
    // Either way the name at index 0 is "Net" and index 1 is past the end, so one set of
    // expectations fits both functions.
    ASSERT_TRUE(cfg.SetString(which == EWhich::Section ? "Net" : "S", "Net", "v"));
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    uint32_t required = Untouched;
    char* const bufferArg = param.nullBuffer ? nullptr : buffer;
    uint32_t* const requiredArg = param.nullRequired ? nullptr : &required;
    const KEL_STATUS status =
        which == EWhich::Section
            ? CKelCfgInterface::GetSectionName(cfg, param.index, param.size, bufferArg, requiredArg)
            : CKelCfgInterface::GetKeyName(cfg, "S", param.index, param.size, bufferArg,
                                           requiredArg);
    EXPECT_EQ(status, param.status) << param.what;
    // With a null RequiredSize the local variable is never passed on, so it must still hold its
    // filler whatever the row says.
    EXPECT_EQ(required, param.nullRequired ? Untouched : param.required) << param.what;
    // The explicit length keeps embedded NULs in the comparison; building the string from the
    // pointer alone would stop at the first one.
    EXPECT_EQ(std::string(buffer, sizeof buffer), param.buffer) << param.what;
}

// On success the rest of the stated size is filled with NULs: size 6 gives "Net" and three NULs,
// and the last two bytes stay X. A buffer that is too short is cleared over its stated size and
// gets no partial name. The index is checked before the buffer pointer, so a null buffer past the
// end reports the end of the list and not invalid parameters. UINT32_MAX catches index arithmetic
// that wraps back to 0.
INSTANTIATE_TEST_SUITE_P(Cases, EnumerationTest, ::testing::Combine(
    ::testing::Values(EWhich::Section, EWhich::Key),
    ::testing::Values(
        SNameCase{"fits", 0, 6, false, false, KEL_STATUS_SUCCESS, 4, "Net\0\0\0XX"s},
        SNameCase{"exact fit", 0, 4, false, false, KEL_STATUS_SUCCESS, 4, "Net\0XXXX"s},
        SNameCase{"one short", 0, 3, false, false, KEL_STATUS_BUFFER_TO_SHORT, 4,
                  "\0\0\0XXXXX"s},
        SNameCase{"size query", 0, 0, false, false, KEL_STATUS_BUFFER_TO_SHORT, 4, "XXXXXXXX"},
        SNameCase{"past the end", 1, 6, false, false, KEL_STATUS_NO_MORE_DATA, 0, "XXXXXXXX"},
        SNameCase{"far past the end", UINT32_MAX, 6, false, false, KEL_STATUS_NO_MORE_DATA, 0,
                  "XXXXXXXX"},
        SNameCase{"null buffer", 0, 6, true, false, KEL_STATUS_INVALID_PARAMS, 0, "XXXXXXXX"},
        SNameCase{"null buffer past the end", 1, 6, true, false, KEL_STATUS_NO_MORE_DATA, 0,
                  "XXXXXXXX"},
        SNameCase{"no RequiredSize", 0, 6, false, true, KEL_STATUS_SUCCESS, 0,
                  "Net\0\0\0XX"s})));

TEST(InterfaceTest, GetKeyNameOfNoSectionFails)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    char buffer[8] = "XXXXXXX";
    // The cast is needed because the list's element type is deduced: a bare nullptr has another
    // type than the string literals and would not compile. "s" checks that section names are
    // matched by case.
    for (const char* section : {static_cast<const char*>(nullptr), "T", "s"}) {
        uint32_t required = Untouched;
        EXPECT_EQ(CKelCfgInterface::GetKeyName(cfg, section, 0, sizeof buffer, buffer, &required),
                  KEL_STATUS_FAILED);
        // The failure still stores 0 in the size, while the name buffer keeps its contents, as
        // checked after the loop.
        EXPECT_EQ(required, 0u);
    }
    EXPECT_STREQ(buffer, "XXXXXXX");
}

TEST(InterfaceTest, EmptyStoreListsNothingAndSavesAnEmptyFile)
{
    CKelCfg cfg;
    char buffer[8];
    uint32_t required = Untouched;
    EXPECT_EQ(CKelCfgInterface::GetSectionName(cfg, 0, sizeof buffer, buffer, &required),
              KEL_STATUS_NO_MORE_DATA);
    EXPECT_EQ(required, 0u);
    CTempDir dir;
    // Saving an empty store succeeds and still creates the file, with no bytes in it.
    EXPECT_EQ(CKelCfgInterface::SaveCfg(cfg, dir.File("Kel.cfg").c_str()), KEL_STATUS_SUCCESS);
    EXPECT_EQ(ReadWholeFile(dir.File("Kel.cfg")), "");
}

TEST(InterfaceTest, DeleteStatuses)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    ASSERT_TRUE(cfg.SetString("T", "k", "v"));
    EXPECT_EQ(CKelCfgInterface::DeleteKey(cfg, "S", "x"), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::DeleteKey(cfg, "U", "k"), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::DeleteKey(cfg, nullptr, "k"), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::DeleteKey(cfg, "S", nullptr), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::DeleteKey(cfg, "S", "k"), KEL_STATUS_SUCCESS);
    // Deleting the same key again fails, because success means that something was removed.
    // DeleteSection behaves the same way below.
    EXPECT_EQ(CKelCfgInterface::DeleteKey(cfg, "S", "k"), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::DeleteSection(cfg, nullptr), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::DeleteSection(cfg, "U"), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::DeleteSection(cfg, "T"), KEL_STATUS_SUCCESS);
    EXPECT_EQ(CKelCfgInterface::DeleteSection(cfg, "T"), KEL_STATUS_FAILED);
    // T is gone as a whole, while S stays without entries: removing its last key does not remove
    // the section.
    EXPECT_EQ(Dump(cfg), "[S]");
}

TEST(InterfaceTest, DeletingTheOnlyKeyLeavesTheSectionListedAndWritten)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    ASSERT_EQ(CKelCfgInterface::DeleteKey(cfg, "S", "k"), KEL_STATUS_SUCCESS);
    char buffer[8];
    // A null RequiredSize is accepted here, since the caller does not need the size.
    EXPECT_EQ(CKelCfgInterface::GetSectionName(cfg, 0, sizeof buffer, buffer, nullptr),
              KEL_STATUS_SUCCESS);
    EXPECT_STREQ(buffer, "S");
    CTempDir dir;
    ASSERT_EQ(CKelCfgInterface::SaveCfg(cfg, dir.File("Kel.cfg").c_str()), KEL_STATUS_SUCCESS);
    // The writer puts an empty line before the header, and an empty section still gets its header,
    // so it survives a save and a load.
    EXPECT_EQ(ReadWholeFile(dir.File("Kel.cfg")), "\n[S]\n");
}

TEST(InterfaceTest, SetStringValueNeedsAllThree)
{
    CKelCfg cfg;
    EXPECT_EQ(CKelCfgInterface::SetStringValue(cfg, nullptr, "k", "v"), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::SetStringValue(cfg, "S", nullptr, "v"), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::SetStringValue(cfg, "S", "k", nullptr), KEL_STATUS_FAILED);
    // The failed calls must leave no trace. Creating section "S" before checking the key or the
    // value would make this count 1.
    EXPECT_EQ(cfg.GetSectionCount(), 0u);
    EXPECT_EQ(CKelCfgInterface::SetStringValue(cfg, "S", "k", "v"), KEL_STATUS_SUCCESS);
    // Setting an existing key replaces its value and succeeds; the dump below shows one entry, not
    // two.
    EXPECT_EQ(CKelCfgInterface::SetStringValue(cfg, "S", "k", "w"), KEL_STATUS_SUCCESS);
    EXPECT_EQ(Dump(cfg), "[S] k=w");
}

struct SGetStringValueCase {
    const char* what;
    const char* section;
    const char* key;
    uint32_t size;
    bool nullBuffer;
    KEL_STATUS status;
    std::string buffer;  // the whole 8-byte buffer afterwards; it starts as "XXXXXXXX"
    friend void PrintTo(const SGetStringValueCase& c, std::ostream* os) { *os << c.what; }
};

// Runs each row against a store with the single entry k=hello, which needs 6 bytes with its NUL.
class GetStringValueTest : public ::testing::TestWithParam<SGetStringValueCase> {};

TEST_P(GetStringValueTest, FollowsTheStatusTable)
{
    const SGetStringValueCase& param = GetParam();
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "hello"));
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(CKelCfgInterface::GetStringValue(cfg, param.section, param.key, param.size,
                                               param.nullBuffer ? nullptr : buffer),
              param.status)
        << param.what;
    EXPECT_EQ(std::string(buffer, sizeof buffer), param.buffer) << param.what;
}

// A short buffer reports invalid parameters here, not the too-short status of the enumeration
// functions, and only its first byte is cleared. A missing section or key also clears that byte,
// so a caller that ignores the status sees an empty string. With a null argument or size 0 nothing
// is written.
INSTANTIATE_TEST_SUITE_P(Cases, GetStringValueTest, ::testing::Values(
    SGetStringValueCase{"fits, rest NUL", "S", "k", 8, false, KEL_STATUS_SUCCESS,
                        "hello\0\0\0"s},
    SGetStringValueCase{"exact fit", "S", "k", 6, false, KEL_STATUS_SUCCESS, "hello\0XX"s},
    SGetStringValueCase{"one short", "S", "k", 5, false, KEL_STATUS_INVALID_PARAMS,
                        "\0XXXXXXX"s},
    SGetStringValueCase{"missing key", "S", "x", 8, false, KEL_STATUS_FAILED, "\0XXXXXXX"s},
    SGetStringValueCase{"missing section", "T", "k", 8, false, KEL_STATUS_FAILED,
                        "\0XXXXXXX"s},
    SGetStringValueCase{"size 0", "S", "k", 0, false, KEL_STATUS_FAILED, "XXXXXXXX"},
    SGetStringValueCase{"null section", nullptr, "k", 8, false, KEL_STATUS_FAILED, "XXXXXXXX"},
    SGetStringValueCase{"null key", "S", nullptr, 8, false, KEL_STATUS_FAILED, "XXXXXXXX"},
    SGetStringValueCase{"null buffer", "S", "k", 8, true, KEL_STATUS_FAILED, "XXXXXXXX"}));

struct SGetDwordValueCase {
    const char* text;  // null: no entry
    KEL_STATUS status;
    uint32_t value;
    friend void PrintTo(const SGetDwordValueCase& c, std::ostream* os)
    {
        *os << (c.text != nullptr ? c.text : "(no entry)");
    }
};

class GetDwordValueTest : public ::testing::TestWithParam<SGetDwordValueCase> {};

TEST_P(GetDwordValueTest, SucceedsOrFailsWithZero)
{
    const SGetDwordValueCase& param = GetParam();
    CKelCfg cfg;
    // Without a text the store stays empty, so the section is missing as well as the key.
    if (param.text != nullptr) {
        ASSERT_TRUE(cfg.SetString("S", "n", param.text));
    }
    uint32_t value = Untouched;
    EXPECT_EQ(CKelCfgInterface::GetDwordValue(cfg, "S", "n", &value), param.status)
        << (param.text ? param.text : "(none)");
    EXPECT_EQ(value, param.value) << (param.text ? param.text : "(none)");
}

// The prefix selects the base: "010" is octal 8 and "0X1F" is hexadecimal 31. With a lowercase
// prefix the eight-digit form is read and "0x1F" is refused. "-1" wraps to 4294967295. The long
// rows are octal too, so their final 12 means 8 + 2 = 10. A refused text stores 0.
INSTANTIATE_TEST_SUITE_P(Cases, GetDwordValueTest, ::testing::Values(
    SGetDwordValueCase{"0x0000001F", KEL_STATUS_SUCCESS, 31},
    SGetDwordValueCase{"0x1F", KEL_STATUS_FAILED, 0},
    SGetDwordValueCase{"0X1F", KEL_STATUS_SUCCESS, 31},
    SGetDwordValueCase{"010", KEL_STATUS_SUCCESS, 8},
    SGetDwordValueCase{"-1", KEL_STATUS_SUCCESS, 4294967295u},
    SGetDwordValueCase{"", KEL_STATUS_FAILED, 0},
    // 29 characters are read, 30 are not.
    SGetDwordValueCase{"00000000000000000000000000012", KEL_STATUS_SUCCESS, 10},
    SGetDwordValueCase{"000000000000000000000000000012", KEL_STATUS_FAILED, 0},
    SGetDwordValueCase{nullptr, KEL_STATUS_FAILED, 0}));

TEST(InterfaceTest, GetDwordValueNullArguments)
{
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "n", "5"));
    EXPECT_EQ(CKelCfgInterface::GetDwordValue(cfg, "S", "n", nullptr), KEL_STATUS_FAILED);
    uint32_t value = Untouched;
    EXPECT_EQ(CKelCfgInterface::GetDwordValue(cfg, nullptr, "n", &value), KEL_STATUS_FAILED);
    // A null section or key still clears the output, so the caller never goes on with its old
    // value.
    EXPECT_EQ(value, 0u);
    value = Untouched;
    EXPECT_EQ(CKelCfgInterface::GetDwordValue(cfg, "S", nullptr, &value), KEL_STATUS_FAILED);
    EXPECT_EQ(value, 0u);
}

TEST(InterfaceTest, SetDwordValueStoresSignedDecimal)
{
    CKelCfg cfg;
    EXPECT_EQ(CKelCfgInterface::SetDwordValue(cfg, nullptr, "n", 1), KEL_STATUS_FAILED);
    EXPECT_EQ(CKelCfgInterface::SetDwordValue(cfg, "S", nullptr, 1), KEL_STATUS_FAILED);
    // All 32 bits set are -1 as a signed number, and that is the text stored. Reading "-1" wraps
    // it back, so the value survives although its text looks different.
    ASSERT_EQ(CKelCfgInterface::SetDwordValue(cfg, "S", "n", 4294967295u), KEL_STATUS_SUCCESS);
    // The longest signed 32-bit text, "-2147483648", needs 12 bytes with its NUL.
    char text[16];
    ASSERT_EQ(CKelCfgInterface::GetStringValue(cfg, "S", "n", sizeof text, text),
              KEL_STATUS_SUCCESS);
    EXPECT_STREQ(text, "-1");
    uint32_t value = 0;
    EXPECT_EQ(CKelCfgInterface::GetDwordValue(cfg, "S", "n", &value), KEL_STATUS_SUCCESS);
    EXPECT_EQ(value, 4294967295u);
}

// "Kel.cfg" names the file in the current directory.
TEST(InterfaceTest, SaveCfgWritesTheNamedFileInTheCurrentDirectory)
{
    CTempDir dir;
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("System", "XPort", "ON"));
    // The status is kept and checked after the return to the previous directory. The working
    // directory belongs to the whole process, so an early exit on a failed save would leave later
    // tests in the temporary one.
    const KEL_STATUS status = CKelCfgInterface::SaveCfg(cfg, "Kel.cfg");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(status, KEL_STATUS_SUCCESS);
    EXPECT_EQ(ReadWholeFile(dir.File("Kel.cfg")), "\n[System]\nXPort=ON\n");
    EXPECT_EQ(CKelCfgInterface::SaveCfg(cfg, nullptr), KEL_STATUS_FAILED);
    // A save does not create a missing folder; it fails.
    EXPECT_EQ(CKelCfgInterface::SaveCfg(cfg, dir.File("missing/Kel.cfg").c_str()),
              KEL_STATUS_FAILED);
}

}  // namespace
