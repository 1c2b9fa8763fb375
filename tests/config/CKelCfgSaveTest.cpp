// Saving: the written form, name order, what does not read back the same, and the backup
// protocol that keeps one complete file through any interruption.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "CKelCfg.h"
#include "KelCfgTestSupport.h"

namespace {

class SaveTest : public ::testing::Test {
protected:
    CTempDir m_dir;
    CKelCfg m_cfg;
    const std::string m_path = m_dir.File("Kel.cfg");
    const std::string m_backup = m_path + ".KOLVE";

    std::string SaveAndRead()
    {
        EXPECT_TRUE(m_cfg.Save(m_path.c_str()));
        EXPECT_FALSE(FileExists(m_backup));
        return ReadWholeFile(m_path);
    }
};

TEST_F(SaveTest, EmptyStoreWritesAnEmptyFile)
{
    EXPECT_EQ(SaveAndRead(), "");
}

TEST_F(SaveTest, WritesSectionsAndEntriesInAscendingNameOrder)
{
    WriteWholeFile(m_path, "[b]\nz=1\ny = 2\n[Empty]\n[B]\nk=v\n[a]\nm=3\nM=4\n");
    ASSERT_TRUE(m_cfg.Load(m_path.c_str()));
    EXPECT_EQ(SaveAndRead(), "\n[B]\nk=v\n\n[Empty]\n\n[a]\nM=4\nm=3\n\n[b]\ny=2\nz=1\n");
}

struct SRoundTripCase {
    const char* what;
    const char* section;
    const char* entry;
    const char* value;
    std::string written;  // the file after the save
    std::string reloaded;  // the store after loading it again
    friend void PrintTo(const SRoundTripCase& c, std::ostream* os) { *os << c.what; }
};

class SaveRoundTripTest : public SaveTest,
                          public ::testing::WithParamInterface<SRoundTripCase> {};

TEST_P(SaveRoundTripTest, WritesAsHeldAndReadsBackAsTheGrammarSays)
{
    const SRoundTripCase& param = GetParam();
    ASSERT_TRUE(m_cfg.SetString(param.section, param.entry, param.value));
    EXPECT_EQ(SaveAndRead(), param.written) << param.what;
    CKelCfg reloaded;
    ASSERT_TRUE(reloaded.Load(m_path.c_str()));
    EXPECT_EQ(Dump(reloaded), param.reloaded) << param.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveRoundTripTest, ::testing::Values(
    SRoundTripCase{"plain", "System", "XPort", "ON", "\n[System]\nXPort=ON\n",
                   "[System] XPort=ON"},
    SRoundTripCase{"blanks around a value", "S", "k", "  v v \t", "\n[S]\nk=  v v \t\n",
                   "[S] k=v v"},
    SRoundTripCase{"= in a name", "S", "a=b", "v", "\n[S]\na=b=v\n", "[S] a=b=v"},
    SRoundTripCase{"name begins with ;", "S", ";k", "v", "\n[S]\n;k=v\n", "[S]"},
    SRoundTripCase{"name begins with [", "S", "[k", "v", "\n[S]\n[k=v\n", "[S]"},
    SRoundTripCase{"] in a section name", "a]b", "k", "v", "\n[a]b]\nk=v\n", "[a] k=v"},
    SRoundTripCase{"line end in a value", "S", "k", "one\ntwo=2", "\n[S]\nk=one\ntwo=2\n",
                   "[S] k=one two=2"},
    SRoundTripCase{"empty entry name", "S", "", "v", "\n[S]\n=v\n", "[S]"},
    SRoundTripCase{"empty section name", "", "k", "v", "\n[]\nk=v\n", ""}));

TEST_F(SaveTest, EmptySectionNameSortsFirstAndItsEntriesAreLost)
{
    ASSERT_TRUE(m_cfg.SetString("", "k", "v"));
    ASSERT_TRUE(m_cfg.SetString("S", "x", "1"));
    EXPECT_EQ(SaveAndRead(), "\n[]\nk=v\n\n[S]\nx=1\n");
    CKelCfg reloaded;
    ASSERT_TRUE(reloaded.Load(m_path.c_str()));
    EXPECT_EQ(Dump(reloaded), "[S] x=1");
}

TEST_F(SaveTest, ReplacesAnExistingFileAndLeavesNoBackup)
{
    WriteWholeFile(m_path, "[Old]\n");
    ASSERT_TRUE(m_cfg.SetString("New", "k", "v"));
    EXPECT_EQ(SaveAndRead(), "\n[New]\nk=v\n");
}

TEST_F(SaveTest, InterruptedSaveLosesNothing)
{
    // A save died after renaming the complete file to the backup and writing part of the new.
    WriteWholeFile(m_backup, "[Complete]\nk=v\n");
    WriteWholeFile(m_path, "[Compl");
    ASSERT_TRUE(m_cfg.Load(m_path.c_str()));
    EXPECT_EQ(Dump(m_cfg), "[Complete] k=v");
    ASSERT_TRUE(m_cfg.SetString("Complete", "n", "1"));
    EXPECT_EQ(SaveAndRead(), "\n[Complete]\nk=v\nn=1\n");
}

// A file whose writes fail (the disk is full) must not cost the backup copy: the next load
// still reads the last complete file. A backup that is present is kept as it is, not replaced
// by the current (possibly partial) file.
TEST_F(SaveTest, FailedWriteKeepsTheBackup)
{
    if (!FileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    WriteWholeFile(m_backup, "[Complete]\n");
    ASSERT_EQ(symlink("/dev/full", m_path.c_str()), 0);
    ASSERT_TRUE(m_cfg.SetString("New", "k", "v"));
    EXPECT_FALSE(m_cfg.Save(m_path.c_str()));
    // Without the backup a load would read the endless /dev/full.
    ASSERT_EQ(ReadWholeFile(m_backup), "[Complete]\n");
    CKelCfg reloaded;
    ASSERT_TRUE(reloaded.Load(m_path.c_str()));
    EXPECT_EQ(Dump(reloaded), "[Complete]");
    EXPECT_EQ(Dump(m_cfg), "[New] k=v") << "the store is unchanged";
}

TEST_F(SaveTest, FileThatCannotBeCreatedFails)
{
    EXPECT_FALSE(m_cfg.Save(m_dir.File("no/such/folder/Kel.cfg").c_str()));
    EXPECT_FALSE(m_cfg.Save(nullptr));
}

TEST_F(SaveTest, UnwritableFolderKeepsTheBackup)
{
    const std::string folder = m_dir.File("sub");
    const std::string path = folder + "/Kel.cfg";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    WriteWholeFile(path + ".KOLVE", "[Complete]\n");
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    if (access(folder.c_str(), W_OK) == 0) {
        chmod(folder.c_str(), 0700);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_FALSE(m_cfg.Save(path.c_str()));
    EXPECT_EQ(ReadWholeFile(path + ".KOLVE"), "[Complete]\n");
    chmod(folder.c_str(), 0700);
}

}  // namespace
