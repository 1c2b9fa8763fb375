#include <gtest/gtest.h>

#include <filesystem>

#include "KelModulePath.h"

namespace fs = std::filesystem;

// Linked into this test program, the library's code lies in the program itself.
TEST(KelModulePathTest, IsTheFullPathOfTheFileThatHoldsTheCode)
{
    const std::string path = KelGetModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_TRUE(fs::equivalent(path, fs::read_symlink("/proc/self/exe"))) << path;
}
