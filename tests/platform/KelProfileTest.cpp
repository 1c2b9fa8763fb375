/*
 * Runs KelGetPrivateProfileString on a path where the tests put ordinary text, nothing at all,
 * random bytes, special files or files around the size limit. The fixture's tests share that one
 * path in the temporary folder, so what one test or loop round leaves there has to be removed or
 * overwritten before the next. Read makes the call and checks the returned length and the
 * terminator each time, so these hold for every input tried.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "KelHostileFiles.h"
#include "KelProfile.h"

namespace fs = std::filesystem;

namespace {

class KelProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = fs::temp_directory_path() / ("kel_profile_" + std::to_string(::getpid()) + ".ini");
    }
    void TearDown() override { fs::remove(m_path); }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before a Read follows.
    void Write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
    // The buffer is exactly `size` bytes, so the address sanitizer sees any write beyond it.
    std::string Read(const char* section, const char* key, const char* def = "KEL",
                     uint32_t size = 32)
    {
        // Filled with a byte other than NUL, so the check of buffer[n] shows that the call itself
        // wrote the terminator.
        std::vector<char> buffer(size, '\x7F');
        const uint32_t n =
            KelGetPrivateProfileString(section, key, def, buffer.data(), size, m_path.c_str());
        EXPECT_LT(n, size);
        EXPECT_EQ(buffer[n], '\0');
        return std::string(buffer.data(), n);
    }
    fs::path m_path;
};

}  // namespace

TEST_F(KelProfileTest, ReadsLikeTheWindowsProfileFunctions)
{
    Write("; comment\r\n[Other]\r\nSystemName=No\r\n [ registry ] \r\n;SystemName=Commented\r\n"
          "  systemname =  Acme Lab  \r\nSystemName=Second\r\nQuoted=\"a b\"\r\nSingle=' c '\r\n"
          "Mixed=\"d'\r\nOpen=\"e\r\nEmpty=\r\nNoEquals\r\n[Last]\nUnix=lf only\n");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"Registry", "SystemName", "Acme Lab"},  // the first of two, not the commented one
        {"REGISTRY", "SYSTEMNAME", "Acme Lab"},
        {"Registry", "Quoted", "a b"},
        {"Registry", "Single", " c "},
        {"Registry", "Mixed", "\"d'"},
        {"Registry", "Open", "\"e"},
        {"Registry", "Empty", ""},
        {"Registry", "NoEquals", "KEL"},
        {"Registry", "Missing", "KEL"},
        {"Registry", "Unix", "KEL"},  // in another section
        {"Last", "Unix", "lf only"},
        {"Missing", "SystemName", "KEL"},
        {nullptr, "SystemName", "KEL"},
        {"Registry", nullptr, "KEL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.section, c.key), c.expected)
            << (c.section ? c.section : "null") << "/" << (c.key ? c.key : "null");
}

TEST_F(KelProfileTest, CutsToTheBuffer)
{
    Write("[Registry]\nSystemName=" + std::string(100, 'n') + "\n");
    // 31 characters and the NUL fill the 32 bytes; a buffer of one byte has room for the NUL
    // alone.
    EXPECT_EQ(Read("Registry", "SystemName"), std::string(31, 'n'));
    EXPECT_EQ(Read("Registry", "SystemName", "KEL", 1), "");
}

TEST_F(KelProfileTest, MissingFileGivesTheDefault)
{
    EXPECT_EQ(Read("Registry", "SystemName"), "KEL");
    EXPECT_EQ(Read("Registry", "SystemName", nullptr), "");
}

TEST_F(KelProfileTest, HostileFilesDoNotHurt)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    std::string noise;
    uint32_t seed = 99;
    for (int i = 0; i < 50000; ++i) {
        // The fixed seed and unsigned wrap-around give the same bytes in every run, so a failure
        // can be repeated.
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 16));
    }
    // The last text needs its length spelled out, since a string made from the literal alone would
    // end at the NUL; 26 bytes reach one character past it.
    const Case cases[] = {
        {"random bytes", noise, "KEL"},
        {"long line", "[Registry]\nSystemName=" + std::string(100000, 'x'), std::string(31, 'x')},
        {"no final line end", "[Registry]\nSystemName=Last", "Last"},
        {"NUL inside", std::string("[Registry]\nSystemName=ab\0cd\n", 26), "ab"},
    };
    for (const Case& c : cases) {
        Write(c.text);
        EXPECT_EQ(Read("Registry", "SystemName"), c.expected) << c.name;
    }
}

// Only a regular file is read: a FIFO would block the library's load, or feed it without end.
TEST_F(KelProfileTest, OnlyARegularFileIsRead)
{
    for (const auto kind : {EKelSpecialFile::FifoWithoutWriter, EKelSpecialFile::EndlessFifo,
                            EKelSpecialFile::Device, EKelSpecialFile::Directory}) {
        CKelSpecialFile special(m_path.string(), kind);
        EXPECT_EQ(special.Promptly([&] { return Read("Registry", "SystemName"); }), "KEL");
        // The link to the device would outlive `special` and make the next round's mkdir fail.
        // With an error code, a failed removal does not throw.
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
}

// The first match is the answer, so a file is read up to the limit of 16 MiB and no further.
TEST_F(KelProfileTest, ReadsUpToTheSizeLimit)
{
    constexpr std::uint64_t limit = std::uint64_t{16} << 20;
    const std::string tail = "\n[Registry]\nSystemName=Far\n";
    // The tail begins with a line end, so that its section header does not continue the line of
    // NUL bytes. At the limit the tail ends on the last byte that counts. One byte more pushes
    // just the final line end past 16777216 bytes, and still the default is expected: a line that
    // the limit cuts is not taken.
    WriteSparseFile(m_path, "", limit, tail);
    EXPECT_EQ(Read("Registry", "SystemName"), "Far");
    WriteSparseFile(m_path, "", limit + 1, tail);
    EXPECT_EQ(Read("Registry", "SystemName"), "KEL");
    WriteSparseFile(m_path, "[Registry]\nSystemName=Near\n", limit + 1, tail);
    EXPECT_EQ(Read("Registry", "SystemName"), "Near");
}
