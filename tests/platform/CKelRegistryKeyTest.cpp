#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CKelRegistryKey.h"

namespace fs = std::filesystem;

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = fs::temp_directory_path() / ("kel_registry_" + std::to_string(::getpid()) + ".reg");
        ::setenv("KEL_REGISTRY_FILE", m_path.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KEL_REGISTRY_FILE");
        fs::remove(m_path);
    }
    void Write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
    fs::path m_path;
};

const char kFile[] =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Other\\KEL]\r\n"
    "\"KEL_TRACE_MASK\"=dword:00000009\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KEL\\KEL]\r\n"
    "\"KEL_TRACE_MASK\"=dword:0000001f\r\n"
    "\"Short\"=dword:7\r\n"
    "\"KEL_TRACE_FILE\"=\"C:\\\\logs\\\\kel \\\"a\\\".log\"\r\n"
    "\"Binary\"=hex:01,02\r\n"
    "\"TooLong\"=dword:123456789\r\n";

}  // namespace

TEST_F(Registry, ReadsTypedValuesOfTheOpenedKeyOnly)
{
    Write(kFile);
    CKelRegistryKey key;
    ASSERT_TRUE(key.Open("Software\\KEL\\KEL"));
    uint32_t value = 0;
    EXPECT_TRUE(key.QueryDword("KEL_TRACE_MASK", value));
    EXPECT_EQ(value, 31u);
    EXPECT_TRUE(key.QueryDword("short", value));
    EXPECT_EQ(value, 7u);
    struct Case {
        const char* name;
        bool dword;
        bool text;
    };
    const Case cases[] = {{"KEL_TRACE_FILE", false, true}, {"Binary", false, false},
                          {"TooLong", false, false}, {"Missing", false, false}};
    char text[64];
    for (const Case& c : cases) {
        EXPECT_EQ(key.QueryDword(c.name, value), c.dword) << c.name;
        EXPECT_EQ(key.QueryString(c.name, text, sizeof text), c.text) << c.name;
    }
    ASSERT_TRUE(key.QueryString("KEL_TRACE_FILE", text, sizeof text));
    EXPECT_STREQ(text, "C:\\logs\\kel \"a\".log");
    EXPECT_FALSE(key.QueryString("KEL_TRACE_FILE", text, 5));  // does not fit
    EXPECT_STREQ(text, "");
}

TEST_F(Registry, MissingFileOrKeyDoesNotOpen)
{
    CKelRegistryKey key;
    EXPECT_FALSE(key.Open("Software\\KEL\\KEL"));
    Write(kFile);
    EXPECT_FALSE(key.Open("Software\\Nobody\\KEL"));
    uint32_t value = 0;
    EXPECT_FALSE(key.QueryDword("KEL_TRACE_MASK", value));
}

TEST_F(Registry, MalformedLinesAreSkipped)
{
    std::string noise;
    uint32_t seed = 3;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 16));
    }
    Write(noise + "\n[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL]\n\"Open=dword:1\n\"A\"=dword:\n"
                  "\"B\"=\"unterminated\n\"C\"=dword:0000000a\n" + noise);
    CKelRegistryKey key;
    ASSERT_TRUE(key.Open("Software\\KEL\\KEL"));
    uint32_t value = 0;
    char text[16];
    EXPECT_FALSE(key.QueryDword("A", value));
    EXPECT_FALSE(key.QueryString("B", text, sizeof text));
    EXPECT_TRUE(key.QueryDword("C", value));
    EXPECT_EQ(value, 10u);
}
