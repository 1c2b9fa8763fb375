// Start-up: the system name from kel.ini in the current directory, the trace settings from the
// registry file, and Kel.cfg from the folder of the library's own file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CKelProcess.h"
#include "KelFileAside.h"
#include "KelModulePath.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

const char kRegistryHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

// Reloads the library in a fresh current directory with a registry file of its own.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        m_dir = fs::temp_directory_path() /
                ("kel_startup_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        m_registry = m_dir / "registry.reg";
        ::setenv("KEL_REGISTRY_FILE", m_registry.c_str(), 1);
        KelLibraryUnload();
    }
    void TearDown() override
    {
        KelLibraryUnload();
        ::unsetenv("KEL_REGISTRY_FILE");
        fs::current_path(m_oldCwd);
        fs::remove_all(m_dir);
        ASSERT_TRUE(KelLibraryLoad());
    }
    const SKelTraceSettings& Load()
    {
        EXPECT_TRUE(KelLibraryLoad());
        return KelProcess()->Trace().Settings();
    }

    fs::path m_oldCwd;
    fs::path m_dir;
    fs::path m_registry;
};

}  // namespace

TEST_F(Startup, DefaultsWithoutIniAndRegistry)
{
    const SKelTraceSettings& s = Load();
    EXPECT_EQ(s.mask, 3u);
    EXPECT_EQ(s.features, 256u);
    EXPECT_EQ(s.target, 6u);
    EXPECT_EQ(s.file, "KEL.log");
}

TEST_F(Startup, TraceSettingsComeFromTheBranchTheIniNames)
{
    WriteFile("kel.ini", "[Registry]\r\nSystemName=Acme\r\n");
    WriteFile(m_registry, std::string(kRegistryHeader) +
                              "[HKEY_LOCAL_MACHINE\\Software\\Acme\\KEL]\r\n"
                              "\"KEL_TRACE_MASK\"=dword:0000001f\r\n"
                              "\"KEL_TRACE_FEATURES\"=dword:00000001\r\n"
                              "\"KEL_TRACE_TARGET\"=dword:00000002\r\n"
                              "\"KEL_TRACE_FILE\"=\"acme.log\"\r\n");
    const SKelTraceSettings& s = Load();
    EXPECT_EQ(s.mask, 31u);
    EXPECT_EQ(s.features, 1u);
    EXPECT_EQ(s.target, 2u);
    EXPECT_EQ(s.file, "acme.log");
}

TEST_F(Startup, ValuesOfTheWrongTypeOrSizeKeepTheirDefaults)
{
    WriteFile(m_registry, std::string(kRegistryHeader) +
                              "[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL]\r\n"
                              "\"KEL_TRACE_MASK\"=\"7\"\r\n"
                              "\"KEL_TRACE_FEATURES\"=hex:01,00,00,00\r\n"
                              "\"KEL_TRACE_TARGET\"=dword:00000009\r\n"
                              "\"KEL_TRACE_FILE\"=\"" + std::string(80, 'x') + "\"\r\n");
    const SKelTraceSettings& s = Load();
    EXPECT_EQ(s.mask, 3u);
    EXPECT_EQ(s.features, 256u);
    EXPECT_EQ(s.target, 9u);
    EXPECT_EQ(s.file, "KEL.log");
}

TEST_F(Startup, AnEmptySystemNameLeavesTheRegistryAlone)
{
    WriteFile("kel.ini", "[Registry]\nSystemName=\n");
    WriteFile(m_registry, std::string(kRegistryHeader) +
                              "[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL]\r\n"
                              "\"KEL_TRACE_MASK\"=dword:00000001\r\n");
    EXPECT_EQ(Load().mask, 3u);
}

TEST_F(Startup, MalformedIniAndRegistryGiveDefaults)
{
    std::string noise;
    uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 16));
    }
    WriteFile("kel.ini", "[Registry]\nSystemName" + noise);
    WriteFile(m_registry, noise + "\n[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL\n\"KEL_TRACE_MASK\"=dword:zz\n");
    const SKelTraceSettings& s = Load();
    EXPECT_EQ(s.features, 256u);
    EXPECT_EQ(s.target, 6u);
}

TEST_F(Startup, ConfigurationIsLoadedFromTheLibrarysFolderNotTheCurrentOne)
{
    const fs::path beside = fs::path(KelGetModulePath()).parent_path() / "Kel.cfg";
    // A Kel.cfg of the user's own there is put back afterwards.
    const KelFileAside aside(beside);
    WriteFile(beside, "[Where]\nPlace=beside\n");
    WriteFile("Kel.cfg", "[Where]\nPlace=current\n");
    Load();
    fs::remove(beside);
    char place[16] = {};
    ASSERT_TRUE(KelProcess()->Config().GetString("Where", "Place", place, sizeof place, nullptr));
    EXPECT_STREQ(place, "beside");
}
