/*
 * Gives the tests files on disk and a store rendered as comparable text. Dump lists the sections
 * by index, sorts them, then fetches each entry's name and value by asking for the size first and
 * reading into a buffer of exactly that size. Problems are reported as gtest failures rather than
 * return codes, so most helpers belong inside a running test.
 */
#include "KelCfgTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "CKelCfg.h"

CTempDir::CTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelcfg-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards. ADD_FAILURE
    // is used because the ASSERT macros return from the function, which a constructor does not
    // allow.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    m_path = pattern;
}

CTempDir::~CTempDir()
{
    // With an error_code, remove_all does not throw on a file system error; an exception leaving
    // the destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteWholeFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // ASSERT_TRUE needs a function returning void and leaves just this one; the calling test goes
    // on.
    ASSERT_TRUE(file.good()) << path;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "<missing>";
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& path)
{
    // True for directories too. A symbolic link whose target is gone counts as missing.
    return access(path.c_str(), F_OK) == 0;
}

namespace {

// Asks for the size first, as a caller of the interface would.
template <typename GetName>
std::string FetchName(GetName getName)
{
    uint32_t needed = 0;
    char probe = 'X';
    // Size 0 has to be refused but still report the size. For "S" that is 2; the second call fills
    // both bytes, and needed - 1 drops the NUL.
    EXPECT_FALSE(getName(0, &probe, &needed));
    std::vector<char> buffer(needed);
    EXPECT_TRUE(getName(needed, buffer.data(), &needed));
    return {buffer.data(), needed - 1};
}

std::string FetchValue(const CKelCfg& cfg, const std::string& section, const std::string& entry)
{
    uint32_t needed = 0;
    char probe = 'X';
    // The result is not checked, because an empty value fits into the one byte and succeeds while
    // a longer one fails. Either way needed is set, and 0 would mean that the entry is missing.
    cfg.GetString(section.c_str(), entry.c_str(), &probe, 1, nullptr, &needed);
    EXPECT_NE(needed, 0u) << section << '/' << entry;
    std::vector<char> buffer(needed);
    EXPECT_TRUE(cfg.GetString(section.c_str(), entry.c_str(), buffer.data(), needed, nullptr));
    return {buffer.data(), needed - 1};
}

}  // namespace

std::string Dump(const CKelCfg& cfg)
{
    std::vector<std::string> sections;
    for (uint32_t i = 0; i < cfg.GetSectionCount(); ++i) {
        sections.push_back(FetchName([&](uint32_t size, char* buffer, uint32_t* needed) {
            return cfg.GetSectionName(i, size, buffer, needed);
        }));
    }
    // The store's section order is stable but not by name, so it is sorted here. Entries already
    // come in name order and are printed as listed.
    std::sort(sections.begin(), sections.end());
    std::ostringstream out;
    for (const std::string& section : sections) {
        out << '[' << section << ']';
        uint32_t count = 0;
        EXPECT_TRUE(cfg.GetKeyCount(section.c_str(), count));
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = FetchName([&](uint32_t size, char* buffer, uint32_t* needed) {
                return cfg.GetKeyName(section.c_str(), i, size, buffer, needed);
            });
            out << ' ' << name << '=' << FetchValue(cfg, section, name);
        }
    }
    return out.str();
}
