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

// Binary mode writes line ends exactly as given, so a test controls whether a file has CR LF or
// LF. The temporary stream closes the file before the function returns.
void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

const char kRegistryHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

// Reloads the library in a fresh current directory with a registry file of its own.
class KelStartupTest : public ::testing::Test {
protected:
    // Loading reads its files from the current directory and from the path in the environment
    // variable, so both are pointed at a directory that belongs to this test alone.
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        // The process id and the test name keep parallel runs and different tests out of each
        // other's files.
        m_dir = fs::temp_directory_path() /
                ("kel_startup_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        m_registry = m_dir / "registry.reg";
        ::setenv("KEL_REGISTRY_FILE", m_registry.c_str(), 1);
        // The library may already be loaded with other settings. Unloading it here makes the next
        // Load() read the files of this test.
        KelLibraryUnload();
    }
    void TearDown() override
    {
        // The order matters: unload first, then take back the variable and the current directory,
        // and only then delete the directory, so that the process is not left standing in a
        // removed one.
        KelLibraryUnload();
        ::unsetenv("KEL_REGISTRY_FILE");
        fs::current_path(m_oldCwd);
        fs::remove_all(m_dir);
        // Other tests in the program use KelProcess(), so the library is left loaded, now with the
        // surroundings it had before.
        ASSERT_TRUE(KelLibraryLoad());
    }
    // Uses EXPECT because a GoogleTest ASSERT cannot be used in a function that returns a value.
    // Treat the reference as good only until the next unload.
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

TEST_F(KelStartupTest, TraceSettingsFromIniAndRegistry)
{
    struct Case {
        const char* name;
        const char* ini;        // null: no kel.ini
        std::string registry;   // empty: no registry file
        SKelTraceSettings expected;
    };
    // Values under a branch with another system name, all different from the defaults: dword 1f is
    // 31, the mask expected below.
    const std::string acme = std::string(kRegistryHeader) +
                             "[HKEY_LOCAL_MACHINE\\Software\\Acme\\KEL]\r\n"
                             "\"KEL_TRACE_MASK\"=dword:0000001f\r\n"
                             "\"KEL_TRACE_FEATURES\"=dword:00000001\r\n"
                             "\"KEL_TRACE_TARGET\"=dword:00000002\r\n"
                             "\"KEL_TRACE_FILE\"=\"acme.log\"\r\n";
    // The mask is a string, the features are binary and the file name has 80 characters, so these
    // three fall back to their defaults. The target is a proper dword and its 9 is taken, which
    // shows that each value is judged on its own.
    const std::string wrongTypes = std::string(kRegistryHeader) +
                                   "[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL]\r\n"
                                   "\"KEL_TRACE_MASK\"=\"7\"\r\n"
                                   "\"KEL_TRACE_FEATURES\"=hex:01,00,00,00\r\n"
                                   "\"KEL_TRACE_TARGET\"=dword:00000009\r\n"
                                   "\"KEL_TRACE_FILE\"=\"" + std::string(80, 'x') + "\"\r\n";
    // The mask of 1 is there to be noticed: if the default branch were read despite the empty
    // system name, the result would be 1 and not 3.
    const std::string defaultBranch = std::string(kRegistryHeader) +
                                      "[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL]\r\n"
                                      "\"KEL_TRACE_MASK\"=dword:00000001\r\n";
    const Case cases[] = {
        {"neither file", nullptr, "", {3, 256, 6, "KEL.log"}},
        {"branch named by kel.ini", "[Registry]\r\nSystemName=Acme\r\n", acme,
         {31, 1, 2, "acme.log"}},
        {"wrong types and a name too long", nullptr, wrongTypes, {3, 256, 9, "KEL.log"}},
        // An empty name leaves the registry alone, even where the default branch has values.
        {"empty system name", "[Registry]\nSystemName=\n", defaultBranch, {3, 256, 6, "KEL.log"}},
    };
    for (const Case& c : cases) {
        // Files of the case before must not leak into this one. Removing a file that does not
        // exist is not an error, so the first round needs no special treatment.
        std::filesystem::remove("kel.ini");
        std::filesystem::remove(m_registry);
        if (c.ini != nullptr)
            WriteFile("kel.ini", c.ini);
        if (!c.registry.empty())
            WriteFile(m_registry, c.registry);
        // The settings are read at load time, and the previous round left the library loaded.
        KelLibraryUnload();
        const SKelTraceSettings& s = Load();
        EXPECT_EQ(s.mask, c.expected.mask) << c.name;
        EXPECT_EQ(s.features, c.expected.features) << c.name;
        EXPECT_EQ(s.target, c.expected.target) << c.name;
        EXPECT_EQ(s.file, c.expected.file) << c.name;
    }
}

// Broken input must neither make loading fail nor change the default features and target.
TEST_F(KelStartupTest, MalformedIniAndRegistryGiveDefaults)
{
    std::string noise;
    uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        // A linear congruential generator with a fixed seed gives the same bytes on every run, so
        // a failure can be repeated. The multiplication wraps, which is well defined for unsigned
        // numbers. Bits 16 to 23 are used because the lowest bits of such a generator repeat after
        // short periods.
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 16));
    }
    // The noise follows the key name directly, where an equals sign would belong. The registry
    // text below it has a branch line without its closing bracket and a dword that is not
    // hexadecimal.
    WriteFile("kel.ini", "[Registry]\nSystemName" + noise);
    WriteFile(m_registry, noise + "\n[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL\n\"KEL_TRACE_MASK\"=dword:zz\n");
    const SKelTraceSettings& s = Load();
    EXPECT_EQ(s.features, 256u);
    EXPECT_EQ(s.target, 6u);
}

TEST_F(KelStartupTest, ConfigurationIsLoadedFromTheLibrarysFolderNotTheCurrentOne)
{
    const fs::path beside = fs::path(KelGetModulePath()).parent_path() / "Kel.cfg";
    // A Kel.cfg of the user's own there is put back afterwards.
    const KelFileAside aside(beside);
    // The two files give the same key different values, so the value read back tells which file
    // was loaded.
    WriteFile(beside, "[Where]\nPlace=beside\n");
    WriteFile("Kel.cfg", "[Where]\nPlace=current\n");
    Load();
    // The value must already be in memory by now, so removing the file cannot affect the lookup.
    fs::remove(beside);
    char place[16] = {};
    ASSERT_TRUE(KelProcess()->Config().GetString("Where", "Place", place, sizeof place, nullptr));
    EXPECT_STREQ(place, "beside");
}
