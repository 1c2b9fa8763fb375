// Reading settings files: only regular files open, never blocking, and reading stops past the
// size limit or at a read error.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>

#include "CKelRegularFile.h"
#include "KelHostileFiles.h"

namespace fs = std::filesystem;

namespace {

// Each test in a fresh folder of its own.
class RegularFileFixture {
protected:
    RegularFileFixture()
    {
        std::string pattern = (fs::temp_directory_path() / "kel_regular_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        m_dir = pattern;
    }
    ~RegularFileFixture()
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string Path(const char* name) const { return (m_dir / name).string(); }

    static void Append(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    }

    // Every byte the file hands out, up to End.
    static std::string ReadAll(CKelRegularFile& file)
    {
        std::string bytes;
        for (int c = file.Get(); c != CKelRegularFile::End; c = file.Get()) {
            bytes.push_back(static_cast<char>(c));
        }
        return bytes;
    }

    fs::path m_dir;
};

class RegularFileTest : public RegularFileFixture, public ::testing::Test {};

TEST_F(RegularFileTest, HandsOutEveryByteOfARegularFile)
{
    const std::string path = Path("file");
    const std::string content("a\0\xff\n", 4);
    Append(path, content);
    CKelRegularFile file;
    EXPECT_EQ(file.Get(), CKelRegularFile::End) << "nothing before a file is open";
    EXPECT_FALSE(file.Open(nullptr));
    EXPECT_FALSE(file.Open(Path("missing").c_str()));
    EXPECT_EQ(file.State(), EKelFileRead::NotOpened);
    ASSERT_TRUE(file.Open(path.c_str())) << "opens after a failed open";
    EXPECT_EQ(ReadAll(file), content);
    EXPECT_EQ(file.Get(), CKelRegularFile::End);
    EXPECT_EQ(file.State(), EKelFileRead::Read);
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(ReadAll(file), content) << "a second open starts again";
}

// Through a link too: what counts is the file the path leads to.
TEST_F(RegularFileTest, FollowsALinkToARegularFile)
{
    Append(Path("file"), "x");
    ASSERT_EQ(::symlink(Path("file").c_str(), Path("link").c_str()), 0);
    CKelRegularFile file;
    ASSERT_TRUE(file.Open(Path("link").c_str()));
    EXPECT_EQ(ReadAll(file), "x");
}

// /proc/self/mem is a regular file whose first page cannot be read.
TEST_F(RegularFileTest, AReadErrorEndsReading)
{
    CKelRegularFile file;
    if (!file.Open("/proc/self/mem")) {
        GTEST_SKIP() << "no /proc/self/mem";
    }
    EXPECT_EQ(file.Get(), CKelRegularFile::End);
    EXPECT_EQ(file.State(), EKelFileRead::Failed);
}

struct SKindCase {
    const char* what;
    EKelSpecialFile kind;
    friend void PrintTo(const SKindCase& c, std::ostream* os) { *os << c.what; }
};

class RegularFileKindTest : public RegularFileFixture,
                            public ::testing::TestWithParam<SKindCase> {};

TEST_P(RegularFileKindTest, AnythingElseDoesNotOpen)
{
    const std::string path = Path("special");
    CKelSpecialFile special(path, GetParam().kind);
    CKelRegularFile file;
    EXPECT_FALSE(special.Promptly([&] { return file.Open(path.c_str()); }));
    EXPECT_EQ(file.State(), EKelFileRead::NotOpened);
    EXPECT_EQ(file.Get(), CKelRegularFile::End);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegularFileKindTest, ::testing::Values(
    SKindCase{"directory", EKelSpecialFile::Directory},
    SKindCase{"device", EKelSpecialFile::Device},
    SKindCase{"FIFO without writer", EKelSpecialFile::FifoWithoutWriter},
    SKindCase{"endless FIFO", EKelSpecialFile::EndlessFifo}));

struct SLimitCase {
    std::uint64_t limit;
    std::uint64_t size;
    EKelFileRead state;
    friend void PrintTo(const SLimitCase& c, std::ostream* os)
    {
        *os << c.size << " bytes, limit " << c.limit;
    }
};

class RegularFileLimitTest : public RegularFileFixture,
                             public ::testing::TestWithParam<SLimitCase> {};

// Up to the limit a file reads whole; beyond it reading stops, having handed out no more than
// the limit, however large the file.
TEST_P(RegularFileLimitTest, StopsPastTheLimit)
{
    const SLimitCase& param = GetParam();
    const std::string path = Path("file");
    WriteSparseFile(path, "", param.size, "");
    CKelRegularFile file(param.limit);
    ASSERT_TRUE(file.Open(path.c_str()));
    const std::string bytes = ReadAll(file);
    EXPECT_EQ(file.State(), param.state);
    if (param.state == EKelFileRead::Read) {
        EXPECT_EQ(bytes.size(), param.size);
    } else {
        EXPECT_LE(bytes.size(), param.limit);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RegularFileLimitTest, ::testing::Values(
    SLimitCase{0, 0, EKelFileRead::Read},
    SLimitCase{0, 1, EKelFileRead::TooLarge},
    SLimitCase{10, 10, EKelFileRead::Read},
    SLimitCase{10, 11, EKelFileRead::TooLarge},
    SLimitCase{40000, 40000, EKelFileRead::Read},  // more than one buffer
    SLimitCase{40000, 40001, EKelFileRead::TooLarge},
    SLimitCase{CKelRegularFile::DefaultLimit, std::uint64_t{1} << 40, EKelFileRead::TooLarge}));

// The limit holds for the bytes read, not the size at the open: a file that grows while it is
// read stops too.
TEST_F(RegularFileTest, AFileGrowingPastTheLimitStops)
{
    const std::string path = Path("file");
    Append(path, "12345");
    CKelRegularFile file(10);
    ASSERT_TRUE(file.Open(path.c_str()));
    Append(path, "6789012345");
    EXPECT_LE(ReadAll(file).size(), 10u);
    EXPECT_EQ(file.State(), EKelFileRead::TooLarge);
}

}  // namespace
