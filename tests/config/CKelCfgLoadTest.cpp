// Loading: the line grammar, the line-length rules, the backup preference and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "CKelCfg.h"
#include "KelCfgTestSupport.h"
#include "KelHostileFiles.h"

using namespace std::string_literals;

namespace {

struct SLoadCase {
    const char* what;
    // A std::string rather than a C string, because some rows contain NUL bytes.
    std::string file;
    // The store as text: each section as its name in brackets, followed by its entries with a
    // space before each, and the next section directly behind. Names appear in byte order, not
    // file order, so "[A]" precedes "[a]".
    std::string dump;
    friend void PrintTo(const SLoadCase& c, std::ostream* os) { *os << c.what; }
};

class CfgFileFixture : public ::testing::Test {
protected:
    CTempDir m_dir;
    CKelCfg m_cfg;

    std::string LoadText(const std::string& text)
    {
        const std::string path = m_dir.File("Kel.cfg");
        WriteWholeFile(path, text);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(m_cfg.Load(path.c_str()));
        return Dump(m_cfg);
    }
};

class LoadTest : public CfgFileFixture, public ::testing::WithParamInterface<SLoadCase> {};

TEST_P(LoadTest, ReadsWhatTheLinesSay)
{
    EXPECT_EQ(LoadText(GetParam().file), GetParam().dump) << GetParam().what;
}

// A line that is neither a header nor an entry is dropped and the current section stays: after
// "[Net" without its bracket, y=2 still goes to A. An empty header changes nothing either, so y=2
// after "[ \t]" belongs to A, while x=1 after a leading "[]" has no section and is lost. A NUL
// cuts the line first, which turns "[A\0]" into "[A", no header at all. The rows with NULs need
// the s suffix, or their text would end at the first one.
INSTANTIATE_TEST_SUITE_P(Grammar, LoadTest, ::testing::Values(
    SLoadCase{"header trimmed inside brackets", "[ Net ]\nk=1\n", "[Net] k=1"},
    SLoadCase{"header without ] keeps the section", "[A]\nx=1\n[Net\ny=2\n", "[A] x=1 y=2"},
    SLoadCase{"first = splits", "[A]\nkey = a=b\n", "[A] key=a=b"},
    SLoadCase{"empty value", "[A]\nkey=\n", "[A] key="},
    SLoadCase{"empty name ignored", "[A]\n=5\n  = 6\n", "[A]"},
    SLoadCase{"comment", "[A]\n;x=1\n \t;y=2\n", "[A]"},
    SLoadCase{"no comment after start", "[A]\nx=1 ; note\n", "[A] x=1 ; note"},
    SLoadCase{"last value wins", "[A]\nx=1\nx=2\n", "[A] x=2"},
    SLoadCase{"headers of one name merge", "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n", "[A] x=1 z=3[B] y=2"},
    SLoadCase{"blanks and CR trimmed, inner kept", " \t[A]  tail\n\t k \t=\t v  v \t\r\n",
              "[A] k=v  v"},
    SLoadCase{"entries before first header ignored", "x=1\n[A]\ny=2\n", "[A] y=2"},
    SLoadCase{"empty header ignored", "[]\nx=1\n[A]\n[ \t]\ny=2\n", "[A] y=2"},
    SLoadCase{"line without = ignored", "[A]\njust text\n", "[A]"},
    SLoadCase{"CR LF line ends", "[A]\r\nx=1\r\ny=2\r\n", "[A] x=1 y=2"},
    SLoadCase{"last line without line end read whole", "[A]\nx=12", "[A] x=12"},
    SLoadCase{"names are case-sensitive", "[a]\nk=1\n[A]\nK=2\n", "[A] K=2[a] k=1"},
    SLoadCase{"text after ] ignored", "[A]]x=1\n", "[A]"},
    SLoadCase{"; and = inside a header name", "[A;b=c]\n", "[A;b=c]"},
    SLoadCase{"CR is no blank at line start", "[A]\n\r[B]\n", "[A]"},
    SLoadCase{"empty file", "", ""},
    SLoadCase{"NUL ends the line's text", "[A]\nx=1\0y=2\nz=3\n"s, "[A] x=1 z=3"},
    SLoadCase{"NUL inside a header", "[A\0]\nx=1\n[B]\n"s, "[B]"},
    SLoadCase{"line of NULs", "[A]\n"s + std::string(3000, '\0') + "\nb=2\n", "[A] b=2"}));

// A line of `length` characters "k=vvv...", then `ending`, then (if there was an ending) "b=2".
struct SLengthCase {
    // Counts the whole text of the line with its "k=", but not the line end.
    std::size_t length;
    const char* ending;
    bool read;
    friend void PrintTo(const SLengthCase& c, std::ostream* os)
    {
        *os << c.length << " characters, line end "
            << (c.ending[0] == '\r' ? "CR LF" : c.ending[0] == '\n' ? "LF" : "none");
    }
};

class LineLengthTest : public CfgFileFixture,
                       public ::testing::WithParamInterface<SLengthCase> {};

TEST_P(LineLengthTest, LongLinesAreSkippedWhole)
{
    const SLengthCase& param = GetParam();
    // Two characters go to "k=", so the line comes out at exactly the wanted length.
    const std::string value(param.length - 2, 'v');
    const bool hasEnding = *param.ending != '\0';
    std::string file = "[A]\nk=" + value + param.ending;
    std::string expected = "[A]";
    if (hasEnding) {
        // This entry shows that reading resumes at the next line after a skipped one.
        file += "b=2\n";
        expected += " b=2";
    }
    // Added after b=2 although it comes first in the file, because the dump lists b before k.
    if (param.read) {
        expected += " k=" + value;
    }
    EXPECT_EQ(LoadText(file), expected) << param.length << " characters";
}

// Text and line end together may take 2008 characters, with CR LF counted as one: 2007 + 1 fits
// and 2008 + 1 does not. A last line without an end may use all 2008 for text. The
// 100000-character rows check that no later piece of a very long line is taken for a line of its
// own.
INSTANTIATE_TEST_SUITE_P(Limits, LineLengthTest, ::testing::Values(
    SLengthCase{2007, "\n", true},
    SLengthCase{2008, "\n", false},
    SLengthCase{2007, "\r\n", true},   // CR LF is one line end, as in text mode
    SLengthCase{2008, "\r\n", false},
    SLengthCase{2008, "", true},       // last line: no line end to count
    SLengthCase{2009, "", false},
    SLengthCase{100000, "\n", false},
    SLengthCase{100000, "", false}));

TEST(LoadFileTest, NeitherFileOpensKeepsTheStore)
{
    CTempDir dir;
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    EXPECT_FALSE(cfg.Load(dir.File("Kel.cfg").c_str()));
    // A null path fails like a file that does not open, and the entry set above must survive both
    // calls.
    EXPECT_FALSE(cfg.Load(nullptr));
    EXPECT_EQ(Dump(cfg), "[S] k=v");
}

TEST(LoadFileTest, LoadReplacesTheWholeStore)
{
    CTempDir dir;
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("Old", "k", "v"));
    // Shares its section with the file, so a load that merged instead of replacing would leave
    // "old" beside "new".
    ASSERT_TRUE(cfg.SetString("S", "old", "v"));
    WriteWholeFile(dir.File("Kel.cfg"), "[S]\nnew=1\n");
    ASSERT_TRUE(cfg.Load(dir.File("Kel.cfg").c_str()));
    EXPECT_EQ(Dump(cfg), "[S] new=1");
}

struct SBackupCase {
    const char* what;
    bool file;
    bool backup;
    const char* dump;
    friend void PrintTo(const SBackupCase& c, std::ostream* os) { *os << c.what; }
};

class LoadBackupTest : public ::testing::TestWithParam<SBackupCase> {};

// File and backup hold different section names, so the dump tells which of them was read. If both
// exist the backup wins, and if only the backup exists the load still succeeds.
TEST_P(LoadBackupTest, PrefersTheBackupCopy)
{
    const SBackupCase& param = GetParam();
    CTempDir dir;
    const std::string path = dir.File("Kel.cfg");
    if (param.file) {
        WriteWholeFile(path, "[File]\n");
    }
    if (param.backup) {
        WriteWholeFile(path + ".KOLVE", "[Backup]\n");
    }
    CKelCfg cfg;
    EXPECT_TRUE(cfg.Load(path.c_str()));
    EXPECT_EQ(Dump(cfg), param.dump) << param.what;
    EXPECT_EQ(FileExists(path + ".KOLVE"), param.backup) << "a load never removes the backup";
}

INSTANTIATE_TEST_SUITE_P(Files, LoadBackupTest, ::testing::Values(
    SBackupCase{"file only", true, false, "[File]"},
    SBackupCase{"interrupted save: both", true, true, "[Backup]"},
    SBackupCase{"backup only", false, true, "[Backup]"}));

TEST(LoadFileTest, BackupNameUsesTheFirst993Characters)
{
    CTempDir dir;
    // Nested folders make a path of exactly 1000 characters with short enough components.
    std::string folder = dir.Path();
    // Each round adds 101 characters, so the loop ends with 800 to 900 for a shorter start. That
    // leaves 99 to 199 characters for the file name, within the usual limit of 255 for one
    // component.
    while (folder.size() < 800) {
        folder += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string path = folder + "/" + std::string(1000 - folder.size() - 1, 'f');
    ASSERT_EQ(path.size(), 1000u);
    // The cut drops the last seven characters of the file name and the suffix adds six, so the
    // backup's path has 999 characters and lies in the same folder.
    const std::string backup = path.substr(0, 993) + ".KOLVE";
    WriteWholeFile(path, "[File]\n");
    WriteWholeFile(backup, "[Backup]\n");
    CKelCfg cfg;
    ASSERT_TRUE(cfg.Load(path.c_str()));
    EXPECT_EQ(Dump(cfg), "[Backup]");
    // Save must derive the same shortened name as Load, or the old backup would stay behind and
    // win over the new file at the next load.
    EXPECT_TRUE(cfg.Save(path.c_str()));
    EXPECT_FALSE(FileExists(backup));
    EXPECT_EQ(ReadWholeFile(path), "\n[Backup]\n");
}

struct SKindCase {
    const char* what;
    EKelSpecialFile kind;
    bool asBackup;  // the backup copy is the special file, and the file itself a regular one
    friend void PrintTo(const SKindCase& c, std::ostream* os)
    {
        *os << c.what << (c.asBackup ? " as the backup copy" : " as the file");
    }
};

class LoadFileKindTest : public ::testing::TestWithParam<SKindCase> {};

// Only a regular file is read: a FIFO would block the load (at library load, the loading
// process) or feed it without end, and a directory or a device holds no settings.
TEST_P(LoadFileKindTest, ReadsOnlyARegularFile)
{
    const SKindCase& param = GetParam();
    CTempDir dir;
    const std::string path = dir.File("Kel.cfg");
    if (param.asBackup) {
        WriteWholeFile(path, "[File]\n");
    }
    CKelSpecialFile special(param.asBackup ? path + ".KOLVE" : path, param.kind);
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    // Starts as an outcome that no row expects, so a load that does not report one fails the test.
    EKelFileRead outcome = EKelFileRead::Failed;
    const bool loaded = special.Promptly([&] { return cfg.Load(path.c_str(), &outcome); });
    // A backup copy that does not open leaves the file to be read.
    EXPECT_EQ(loaded, param.asBackup) << param.what;
    // The outcome describes the file that was finally used: a special backup is passed over and
    // the regular file is read. Without a regular file nothing opens, and the store keeps its
    // entry.
    EXPECT_EQ(outcome, param.asBackup ? EKelFileRead::Read : EKelFileRead::NotOpened);
    EXPECT_EQ(Dump(cfg), param.asBackup ? "[File]" : "[S] k=v") << param.what;
}

// Each kind appears twice, once as the file itself and once as the backup beside a regular file.
INSTANTIATE_TEST_SUITE_P(Kinds, LoadFileKindTest, ::testing::Values(
    SKindCase{"FIFO without writer", EKelSpecialFile::FifoWithoutWriter, false},
    SKindCase{"FIFO without writer", EKelSpecialFile::FifoWithoutWriter, true},
    SKindCase{"endless FIFO", EKelSpecialFile::EndlessFifo, false},
    SKindCase{"endless FIFO", EKelSpecialFile::EndlessFifo, true},
    SKindCase{"directory", EKelSpecialFile::Directory, false},
    SKindCase{"directory", EKelSpecialFile::Directory, true},
    SKindCase{"device", EKelSpecialFile::Device, false},
    SKindCase{"device", EKelSpecialFile::Device, true}));

// The size limit of a configuration file, 16 MiB.
constexpr std::uint64_t SizeLimit = std::uint64_t{16} << 20;
// The rows below are built from the test's own number, 16777216 bytes. If the loader's default
// changes, compilation stops here instead of the boundary rows testing the wrong size.
static_assert(SizeLimit == CKelRegularFile::DefaultLimit);

struct SSizeCase {
    std::uint64_t size;
    EKelFileRead outcome;
    const char* dump;
    friend void PrintTo(const SSizeCase& c, std::ostream* os) { *os << c.size << " bytes"; }
};

class LoadSizeTest : public ::testing::TestWithParam<SSizeCase> {};

// A file at the limit is read to its last line; a larger one is not loaded at all, so that a
// file cut at the limit never stands for the whole.
TEST_P(LoadSizeTest, LoadsUpToTheSizeLimit)
{
    const SSizeCase& param = GetParam();
    CTempDir dir;
    const std::string path = dir.File("Kel.cfg");
    // The tail begins with a line end, so z=2 is a line of its own after the filler. Its presence
    // in the dump proves that the file was read to its end.
    WriteSparseFile(path, "[A]\nk=1\n", param.size, "\nz=2\n");
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    EKelFileRead outcome = EKelFileRead::NotOpened;
    EXPECT_EQ(cfg.Load(path.c_str(), &outcome), param.outcome == EKelFileRead::Read);
    EXPECT_EQ(outcome, param.outcome);
    EXPECT_EQ(Dump(cfg), param.dump);
}

// The two sizes are one byte apart, which pins the limit as inclusive. The larger file leaves the
// earlier store untouched, without even its readable first lines.
INSTANTIATE_TEST_SUITE_P(Limit, LoadSizeTest, ::testing::Values(
    SSizeCase{SizeLimit, EKelFileRead::Read, "[A] k=1 z=2"},
    SSizeCase{SizeLimit + 1, EKelFileRead::TooLarge, "[S] k=v"}));

// The backup copy is the last complete file; the file beside it may be a partial write.
TEST(LoadFileTest, ABackupCopyOverTheLimitFailsTheLoad)
{
    CTempDir dir;
    const std::string path = dir.File("Kel.cfg");
    WriteWholeFile(path, "[File]\n");
    WriteSparseFile(path + ".KOLVE", "[Backup]\n", SizeLimit + 1, "");
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    EKelFileRead outcome = EKelFileRead::NotOpened;
    // Unlike a backup that does not open, one that is too large does not make the load fall back
    // to the file.
    EXPECT_FALSE(cfg.Load(path.c_str(), &outcome));
    EXPECT_EQ(outcome, EKelFileRead::TooLarge);
    EXPECT_EQ(Dump(cfg), "[S] k=v");
}

// /proc/self/mem is a regular file whose first page cannot be read.
TEST(LoadFileTest, AFileThatFailsToReadIsNotLoaded)
{
    CTempDir dir;
    const std::string path = dir.File("Kel.cfg");
    // The link gives the unreadable file the configuration's name. Opening works but the first
    // read fails, since nothing is mapped at address 0, which separates a read error from a failed
    // open.
    ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
    CKelCfg cfg;
    ASSERT_TRUE(cfg.SetString("S", "k", "v"));
    EKelFileRead outcome = EKelFileRead::NotOpened;
    EXPECT_FALSE(cfg.Load(path.c_str(), &outcome));
    // Where that file cannot be opened, the read error cannot be produced, so the test is skipped
    // rather than failed.
    if (outcome == EKelFileRead::NotOpened) {
        GTEST_SKIP() << "no /proc/self/mem";
    }
    EXPECT_EQ(outcome, EKelFileRead::Failed);
    EXPECT_EQ(Dump(cfg), "[S] k=v");
}

// Random bytes, rich in the characters the grammar cares about: every file loads, and what a
// load keeps survives a save and a second load unchanged.
TEST(LoadFileTest, RandomBytesLoadAndRoundTrip)
{
    static const char syntax[] = "[]=; \t\r\n\0ab";
    // The fixed seed gives the same bytes in each run, so the round number printed by a failure is
    // enough to repeat it.
    std::mt19937 random(20240611);
    CTempDir dir;
    const std::string path = dir.File("random.cfg");
    const std::string again = dir.File("again.cfg");
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 5999, which covers the empty file and leaves room for lines beyond
        // the length limit.
        std::string bytes(random() % 6000, '\0');
        for (char& c : bytes) {
            const unsigned pick = random();
            // The lowest bit chooses between a syntax character and an arbitrary byte. The - 1
            // leaves out the literal's closing NUL but keeps the one written inside it, so 11
            // characters can be picked.
            c = (pick & 1) ? syntax[(pick >> 1) % (sizeof syntax - 1)]
                           : static_cast<char>(pick >> 8);
        }
        WriteWholeFile(path, bytes);
        CKelCfg cfg;
        ASSERT_TRUE(cfg.Load(path.c_str())) << round;
        ASSERT_TRUE(cfg.Save(again.c_str())) << round;
        CKelCfg reloaded;
        ASSERT_TRUE(reloaded.Load(again.c_str())) << round;
        // Compares the stores and not the files, because a save drops comments, blanks and ignored
        // lines and so cannot give back the random bytes.
        ASSERT_EQ(Dump(reloaded), Dump(cfg)) << round;
    }
}

}  // namespace
