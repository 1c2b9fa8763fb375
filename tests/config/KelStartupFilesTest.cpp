// Start-up reads kel.ini and Kel.cfg whatever stands at their paths: a FIFO there does not
// block the load, and a file over its size limit is passed over and reported to the trace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "CKelProcess.h"
#include "CKelRegularFile.h"
#include "KelFileAside.h"
#include "KelHostileFiles.h"
#include "KelModulePath.h"

namespace fs = std::filesystem;

namespace {

// Loads the library in a fresh current directory whose registry names a trace mask of 31 in
// the default branch "KEL", so that a system name read from kel.ini shows in the settings.
class KelStartupFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kel_startup_files_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_oldCwd = fs::current_path();
        fs::current_path(m_dir);
        const fs::path registry = m_dir / "registry.reg";
        std::ofstream(registry, std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\KEL\\KEL]\r\n"
               "\"KEL_TRACE_MASK\"=dword:0000001f\r\n";
        ::setenv("KEL_REGISTRY_FILE", registry.c_str(), 1);
        KelLibraryUnload();
    }
    void TearDown() override
    {
        KelLibraryUnload();
        ::unsetenv("KEL_REGISTRY_FILE");
        fs::current_path(m_oldCwd);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_oldCwd;
    fs::path m_dir;
};

enum class EFile { Ini, Cfg };
enum class EContent { FifoWithoutWriter, OverTheLimit };

}  // namespace

TEST_F(KelStartupFilesTest, NeitherBlocksNorTakesAFileOverItsLimit)
{
    const fs::path beside = fs::path(KelGetModulePath()).parent_path() / "Kel.cfg";
    // A Kel.cfg of the user's own there is put back afterwards.
    const KelFileAside aside(beside);
    struct Case {
        const char* what;
        EFile file;
        EContent content;
        const char* report;  // null: none
    };
    const Case cases[] = {
        {"kel.ini a FIFO", EFile::Ini, EContent::FifoWithoutWriter, nullptr},
        {"Kel.cfg a FIFO", EFile::Cfg, EContent::FifoWithoutWriter, nullptr},
        {"kel.ini over the limit", EFile::Ini, EContent::OverTheLimit,
         "kel.ini is over its size limit; SystemName not read"},
        {"Kel.cfg over the limit", EFile::Cfg, EContent::OverTheLimit,
         "Kel.cfg is over its size limit; not loaded"},
    };
    for (const Case& c : cases) {
        const std::string path = c.file == EFile::Ini ? (m_dir / "kel.ini").string()
                                                      : beside.string();
        std::optional<CKelTestFifo> fifo;
        if (c.content == EContent::FifoWithoutWriter) {
            fifo.emplace(path, CKelTestFifo::EWriter::None);
        } else {
            // Only past the limit: a system name without registry values, and a section.
            WriteSparseFile(path, "", CKelRegularFile::DefaultLimit + 1,
                            c.file == EFile::Ini ? "\n[Registry]\nSystemName=Acme\n"
                                                 : "\n[S]\nk=v\n");
        }
        const auto load = [] { return KelLibraryLoad(); };
        EXPECT_TRUE(fifo ? fifo->Promptly(load) : load()) << c.what;
        CKelProcess* process = KelProcess();
        ASSERT_NE(process, nullptr) << c.what;
        const CKelTrace& trace = process->Trace();
        EXPECT_EQ(trace.Settings().mask, 31u) << c.what;
        EXPECT_EQ(process->Config().GetSectionCount(), 0u) << c.what;
        EXPECT_EQ(trace.ReportCount(), c.report != nullptr ? 1u : 0u) << c.what;
        EXPECT_STREQ(trace.LastReport(), c.report) << c.what;
        KelLibraryUnload();
        fifo.reset();
        fs::remove(path);
    }
}
