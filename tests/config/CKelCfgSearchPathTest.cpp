// The places the configuration file is looked for at load, and which one is loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CKelCfg.h"
#include "CKelCfgSearchPath.h"
#include "KelCfgTestSupport.h"

namespace {

// Checks the search for the configuration file in two steps: which paths are listed, then which of
// them is loaded. The first test builds the list from a module path and environment values passed
// in as plain data, so the real environment plays no part. The second puts files of several kinds
// at the first three places and lets LoadFirst fill a store. Each file names its own place, so the
// dump of the store tells which one was read.
const std::string kSystem = CKelCfgSearchPath::SystemFile;

TEST(CKelCfgSearchPathTest, PlacesInOrder)
{
    struct Case {
        const char* name;
        std::string modulePath;
        SKelCfgEnvironment environment;
        std::vector<std::string> expected;
    };
    // The environment values stand in the order KEL_CONFIG, XDG_CONFIG_HOME, HOME. An absolute
    // XDG_CONFIG_HOME takes the place of HOME rather than adding to it: with "/xdg" and
    // "/home/ann" both set, only "/xdg/KelDll/Kel.cfg" is listed.
    const Case cases[] = {
        {"nothing set: beside, then the system's",
         "/usr/lib/libKelDll.so.1", {}, {"/usr/lib/Kel.cfg", kSystem}},
        {"HOME alone gives the user's default folder",
         "/usr/lib/libKelDll.so.1", {nullptr, nullptr, "/home/ann"},
         {"/usr/lib/Kel.cfg", "/home/ann/.config/KelDll/Kel.cfg", kSystem}},
        {"all set: beside, KEL_CONFIG, XDG_CONFIG_HOME, system",
         "/opt/kel/lib/libKelDll.so", {"/srv/mine.cfg", "/xdg", "/home/ann"},
         {"/opt/kel/lib/Kel.cfg", "/srv/mine.cfg", "/xdg/KelDll/Kel.cfg", kSystem}},
        {"a relative KEL_CONFIG is kept as named",
         "/usr/lib/libKelDll.so", {"site.cfg", nullptr, nullptr},
         {"/usr/lib/Kel.cfg", "site.cfg", kSystem}},
        {"empty variables name nothing",
         "/usr/lib/libKelDll.so", {"", "", ""}, {"/usr/lib/Kel.cfg", kSystem}},
        {"a relative XDG_CONFIG_HOME falls back to HOME",
         "/usr/lib/libKelDll.so", {nullptr, "xdg", "/home/ann"},
         {"/usr/lib/Kel.cfg", "/home/ann/.config/KelDll/Kel.cfg", kSystem}},
        {"a relative XDG_CONFIG_HOME without HOME names nothing",
         "/usr/lib/libKelDll.so", {nullptr, "xdg", nullptr}, {"/usr/lib/Kel.cfg", kSystem}},
        {"a module path without a folder: Kel.cfg in the current one",
         "libKelDll.so", {}, {"Kel.cfg", kSystem}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CKelCfgSearchPath(c.modulePath, c.environment).Places(), c.expected);
    }
}

// Backup leaves the path itself empty and puts a file only under the backup name beside it.
enum class EFile { None, Regular, Backup, Directory, OverTheLimit };

// What stands at `path`; a file says where it lies.
void Make(const std::string& path, EFile kind, const char* where)
{
    const std::string text = std::string("[Where]\nPlace=") + where + "\n";
    switch (kind) {
    case EFile::None:
        break;
    case EFile::Regular:
        WriteWholeFile(path, text);
        break;
    case EFile::Backup:
        WriteWholeFile(path + ".KOLVE", text);
        break;
    case EFile::Directory:
        std::filesystem::create_directories(path);
        break;
    case EFile::OverTheLimit:
        WriteWholeFile(path, text);
        // Growing the file fills it with zero bytes after the text, to the smallest size that is
        // over the limit.
        std::filesystem::resize_file(path, CKelRegularFile::DefaultLimit + 1);
        break;
    }
}

// Three places of the test's own before the system's: the library's folder, KEL_CONFIG's file
// and the user's folder.
TEST(CKelCfgSearchPathTest, TheFirstFileThatOpensIsLoaded)
{
    struct Case {
        const char* name;
        EFile beside, named, user;
        EKelFileRead outcome;
        const char* loaded;  // the place whose file the store holds; "" for none
    };
    // Each case meets a file before the system's place is reached, so the result does not depend
    // on what the machine has installed. A directory lets the search go on, but a file over the
    // limit stops it, even with a good file in the user's folder.
    const Case cases[] = {
        {"beside wins over the others", EFile::Regular, EFile::Regular, EFile::Regular,
         EKelFileRead::Read, "beside"},
        {"none beside: KEL_CONFIG's file", EFile::None, EFile::Regular, EFile::Regular,
         EKelFileRead::Read, "named"},
        {"none beside nor named: the user's", EFile::None, EFile::None, EFile::Regular,
         EKelFileRead::Read, "user"},
        {"a backup copy beside counts as a file there", EFile::Backup, EFile::Regular,
         EFile::None, EKelFileRead::Read, "beside"},
        {"a directory beside holds no file", EFile::Directory, EFile::None, EFile::Regular,
         EKelFileRead::Read, "user"},
        {"a file over the limit ends the search unloaded", EFile::None, EFile::OverTheLimit,
         EFile::Regular, EKelFileRead::TooLarge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that no file of an earlier case can be found.
        CTempDir dir;
        const std::string named = dir.File("named.cfg");
        // Made in every case, so that None means a missing file, not a missing folder.
        std::filesystem::create_directories(dir.File("xdg/KelDll"));
        Make(dir.File("Kel.cfg"), c.beside, "beside");
        Make(named, c.named, "named");
        Make(dir.File("xdg/KelDll/Kel.cfg"), c.user, "user");
        // Held in a variable, like the path above, so that the pointers handed over stay valid
        // until LoadFirst is done.
        const std::string xdg = dir.File("xdg");
        const CKelCfgSearchPath search(dir.File("libKelDll.so.1"),
                                       {named.c_str(), xdg.c_str(), nullptr});
        CKelCfg cfg;
        EXPECT_EQ(search.LoadFirst(cfg), c.outcome);
        // With no place expected the store must be empty: nothing of the oversized file may have
        // been kept.
        EXPECT_EQ(Dump(cfg), *c.loaded != '\0' ? std::string("[Where] Place=") + c.loaded : "");
    }
}

}  // namespace
