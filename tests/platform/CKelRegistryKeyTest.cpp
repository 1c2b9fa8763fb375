/*
 * Writes registry export texts to a temporary file, names that file in KEL_REGISTRY_FILE and
 * checks which keys open and which values they return. The fixture sets the variable before each
 * test and clears it afterwards, so a key object has to be opened while the test runs. Small
 * tables of cases cover value types, headers, encodings and damaged input. The last test replaces
 * the text file with special files and with files at the size limit.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CKelRegistryKey.h"
#include "CKelRegularFile.h"
#include "KelHostileFiles.h"

namespace fs = std::filesystem;

namespace {

class CKelRegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time from sharing a file.
        m_path =
            fs::temp_directory_path() / ("kel_registry_" + std::to_string(::getpid()) + ".reg");
        ::setenv("KEL_REGISTRY_FILE", m_path.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KEL_REGISTRY_FILE");
        // Removing a path that does not exist is no error here, so a test may end without a file.
        fs::remove(m_path);
    }
    // Replaces the earlier content. The temporary stream is closed at the end of the statement, so
    // the text is in the file before a following Open reads it.
    void Write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
    fs::path m_path;
};

const char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";
// The tests open this key as Software\KEL\KEL: the root is left out of the name, and upper and
// lower case count as equal.
const char kKey[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KEL\\KEL]\r\n";

// Repeatable pseudo-random bytes: the same seed gives the same text, so a failure can be
// reproduced. They may include quotes, line ends and NULs.
std::string Noise(size_t length, uint32_t seed)
{
    std::string noise;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition. The byte is taken from bit 16
        // upwards because the lowest bits of such a generator repeat after very few steps.
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 16));
    }
    return noise;
}

// Little-endian UTF-16 of an ASCII text, with the byte-order mark, as regedit exports it.
std::string Utf16(const std::string& text)
{
    std::string out = "\xFF\xFE";
    for (const char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

}  // namespace

TEST_F(CKelRegistryKeyTest, ValuesAreTypedAndReadFromTheOpenedKeyOnly)
{
    // The key under test stands between two others. The one before it ends in the same name under
    // another parent, and the one after it differs only in its root, so a match on part of the
    // path would let Other or User through.
    Write(std::string(kHeader) +
          "[HKEY_LOCAL_MACHINE\\Software\\Other\\KEL]\r\n"
          "\"Other\"=dword:00000009\r\n\r\n" +
          kKey +
          "\"KEL_TRACE_MASK\"=dword:0000001f\r\n"
          "\"Short\"=dword:7\r\n"
          "\"Upper\"=DWORD:ABCDEF01\r\n"
          "\"Path\"=\"C:\\\\logs\\\\kel \\\"a\\\".log\"\r\n"
          "\"Empty\"=\"\"\r\n"
          "\"Binary\"=hex:01,02,\\\r\n  03,04\r\n"
          "\"Expand\"=hex(2):25,00,00,00\r\n"
          "\"TooLong\"=dword:123456789\r\n"
          "\"NoDigits\"=dword:\r\n"
          "\"NotHex\"=dword:0000001g\r\n"
          "\"Trailing\"=\"text\" junk\r\n"
          "\"Unclosed\"=\"text\r\n"
          "\"Replaced\"=dword:00000001\r\n"
          "\"replaced\"=\"now a text\"\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\KEL\\KEL]\r\n"
          "\"User\"=dword:00000001\r\n");
    CKelRegistryKey key;
    ASSERT_TRUE(key.Open("Software\\KEL\\KEL"));
    struct Case {
        const char* name;
        bool isDword;
        uint32_t dword;
        bool isText;
        const char* text;
    };
    // A dword takes one to eight hex digits: 7 is read as 7, while nine digits, none, or a g among
    // them make the value unreadable. A string must close its quote and have nothing after it. Of
    // two entries whose names differ only in case, the later one wins, even with another type, so
    // Replaced is no longer a dword.
    const Case cases[] = {
        {"KEL_TRACE_MASK", true, 31, false, ""},
        {"kel_trace_mask", true, 31, false, ""},
        {"Short", true, 7, false, ""},
        {"Upper", true, 0xABCDEF01u, false, ""},
        {"Path", false, 0, true, "C:\\logs\\kel \"a\".log"},
        {"Empty", false, 0, true, ""},
        {"Binary", false, 0, false, ""},
        {"Expand", false, 0, false, ""},
        {"TooLong", false, 0, false, ""},
        {"NoDigits", false, 0, false, ""},
        {"NotHex", false, 0, false, ""},
        {"Trailing", false, 0, false, ""},
        {"Unclosed", false, 0, false, ""},
        {"Replaced", false, 0, true, "now a text"},
        {"Other", false, 0, false, ""},
        {"User", false, 0, false, ""},
        {"Missing", false, 0, false, ""},
    };
    for (const Case& c : cases) {
        // The two queries fail differently. A failed QueryDword leaves the caller's variable as it
        // was, so a default set beforehand survives; a failed QueryString empties the buffer,
        // which is why "unchanged" is never expected back.
        uint32_t dword = 0xDEADBEEF;
        char text[64] = "unchanged";
        EXPECT_EQ(key.QueryDword(c.name, dword), c.isDword) << c.name;
        EXPECT_EQ(dword, c.isDword ? c.dword : 0xDEADBEEF) << c.name;
        EXPECT_EQ(key.QueryString(c.name, text, sizeof text), c.isText) << c.name;
        EXPECT_STREQ(text, c.text) << c.name;
    }
}

TEST_F(CKelRegistryKeyTest, ATextMustFitWithItsTerminator)
{
    Write(std::string(kHeader) + kKey + "\"File\"=\"KEL.log\"\r\n");
    CKelRegistryKey key;
    ASSERT_TRUE(key.Open("Software\\KEL\\KEL"));
    char text[8] = "xxxxxxx";
    // KEL.log has seven characters and needs eight bytes with its terminator. One byte short, the
    // text is refused and the buffer emptied, not filled with a shortened file name.
    EXPECT_FALSE(key.QueryString("File", text, 7));
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(key.QueryString("File", text, 8));
    EXPECT_STREQ(text, "KEL.log");
    EXPECT_FALSE(key.QueryString("File", nullptr, 8));
    EXPECT_FALSE(key.QueryString(nullptr, text, 8));
}

TEST_F(CKelRegistryKeyTest, OpensOnlyAnExistingKeyOfARegistryFile)
{
    struct Case {
        const char* what;
        std::string file;
        const char* subKey;
        bool opens;
    };
    const std::string value = "\"A\"=dword:00000001\r\n";
    // The header decides whether the file counts at all, with or without a byte-order mark and
    // with either kind of line end. A key exists only if its own bracketed line does: the line for
    // KEL\KEL does not make its parent SOFTWARE\KEL open.
    const Case cases[] = {
        {"the key", kHeader + std::string(kKey) + value, "Software\\KEL\\KEL", true},
        {"an empty key", kHeader + std::string(kKey), "Software\\KEL\\KEL", true},
        {"REGEDIT4", "REGEDIT4\n\n" + std::string(kKey) + value, "Software\\KEL\\KEL", true},
        {"UTF-16", Utf16(kHeader + std::string(kKey) + value), "Software\\KEL\\KEL", true},
        {"UTF-8 mark", "\xEF\xBB\xBF" + (kHeader + std::string(kKey) + value),
         "Software\\KEL\\KEL", true},
        {"another key", kHeader + std::string(kKey) + value, "Software\\Nobody\\KEL", false},
        {"a parent key", kHeader + std::string(kKey) + value, "Software\\KEL", false},
        {"no header", kKey + value, "Software\\KEL\\KEL", false},
        {"a wrong header", "Windows Registry Editor Version 4.00\r\n" + (kKey + value),
         "Software\\KEL\\KEL", false},
        {"an empty file", "", "Software\\KEL\\KEL", false},
        {"a null key name", kHeader + std::string(kKey) + value, nullptr, false},
    };
    for (const Case& c : cases) {
        Write(c.file);
        CKelRegistryKey key;
        EXPECT_EQ(key.Open(c.subKey), c.opens) << c.what;
        EXPECT_EQ(key.IsOpen(), c.opens) << c.what;
        uint32_t dword = 0;
        // The empty key opens but has no value A. The std::string makes this a comparison of
        // texts; two plain literals would be compared by address.
        EXPECT_EQ(key.QueryDword("A", dword), c.opens && c.what != std::string("an empty key"))
            << c.what;
    }
}

TEST_F(CKelRegistryKeyTest, MissingFileDoesNotOpenAndOpeningNeverWrites)
{
    CKelRegistryKey key;
    EXPECT_FALSE(key.Open("Software\\KEL\\KEL"));
    EXPECT_FALSE(fs::exists(m_path));
    const std::string text = kHeader + std::string(kKey) + "\"A\"=dword:00000001\r\n";
    Write(text);
    // With read permission alone, an Open that also asked for write access would fail for an
    // ordinary user.
    fs::permissions(m_path, fs::perms::owner_read);
    // The same object is used again after its failed Open, so a failure must leave it fit for
    // another try.
    ASSERT_TRUE(key.Open("Software\\KEL\\KEL"));
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    uint32_t dword = 0;
    EXPECT_FALSE(key.QueryDword("A", dword));
    std::ifstream file(m_path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
              text);
}

TEST_F(CKelRegistryKeyTest, HostileFilesAreSkippedWhereTheyCannotBeRead)
{
    struct Case {
        const char* what;
        std::string file;
    };
    // Each file holds C = 0x0a, that is 10, among damage that must cost no more than the lines it
    // is on. The line end after the first noise lets the key's line start afresh. The length 15 is
    // spelled out because the literal contains NULs, at the first of which a plain conversion
    // would stop. The last case ends in a single byte, half a UTF-16 unit.
    const Case cases[] = {
        {"random bytes", kHeader + Noise(20000, 3) + "\n" + kKey + "\"C\"=dword:0000000a\n" +
                             Noise(20000, 5)},
        {"broken lines", kHeader + std::string(kKey) +
                             "\"Open=dword:1\n\"=dword:2\n=\n\"\n\"C\"=dword:0000000a\n[\n[]\n"},
        {"a long line", kHeader + std::string(kKey) + "\"" + std::string(100000, 'n') +
                            "\"=\"" + std::string(100000, 'v') + "\n\"C\"=dword:0000000a"},
        {"NUL bytes", kHeader + std::string(kKey) + std::string("\"B\0\"=dword:1\n\0\n", 15) +
                          "\"C\"=dword:0000000a"},
        {"odd UTF-16", Utf16(kHeader + std::string(kKey) + "\"C\"=dword:0000000a\r\n") + "\xD8"},
    };
    for (const Case& c : cases) {
        Write(c.file);
        CKelRegistryKey key;
        ASSERT_TRUE(key.Open("Software\\KEL\\KEL")) << c.what;
        uint32_t dword = 0;
        EXPECT_TRUE(key.QueryDword("C", dword)) << c.what;
        EXPECT_EQ(dword, 10u) << c.what;
    }
}

TEST_F(CKelRegistryKeyTest, OnlyARegularFileWithinTheSizeLimitIsRead)
{
    // Read at library load: a FIFO there must not hold the loading process up.
    for (const EKelSpecialFile kind : {EKelSpecialFile::Directory, EKelSpecialFile::Device,
                                       EKelSpecialFile::FifoWithoutWriter,
                                       EKelSpecialFile::EndlessFifo}) {
        CKelSpecialFile special(m_path.string(), kind);
        CKelRegistryKey key;
        EXPECT_FALSE(special.Promptly([&] { return key.Open("Software\\KEL\\KEL"); }))
            << static_cast<int>(kind);
        // Frees the path, since the next round puts another kind of file there.
        fs::remove(m_path);
    }
    const std::string head = kHeader + std::string(kKey) + "\"C\"=dword:0000000a\r\n";
    for (const bool over : {false, true}) {
        // The bool adds 0 or 1, giving a file of exactly the limit and one a byte longer. Both
        // begin with the same valid key, so the size alone decides whether it opens.
        WriteSparseFile(m_path.string(), head, CKelRegularFile::DefaultLimit + over, "\n");
        CKelRegistryKey key;
        EXPECT_EQ(key.Open("Software\\KEL\\KEL"), !over) << "over the limit: " << over;
    }
}
