/*
 * Gives typed, throwing access to the library's configuration store, which holds all the state;
 * the class itself keeps none. Read lists the section names, then the keys of each, then fetches
 * every value into sorted maps, which Text turns into INI form. Replace goes the other way: it
 * parses a file into the same maps, empties the store and sets the entries one by one. A status
 * other than success becomes a CKelFailure naming the section or entry concerned.
 */
#include "CConfigStore.h"

#include <fstream>
#include <sstream>

#include "CKelFailure.h"
#include "KelDll.h"

namespace {

// The names of a list of the store: KEL_GetSectionName or KEL_GetKeyName with Index 0, 1, ...
// until KEL_STATUS_NO_MORE_DATA, each asked again with the size the first call reported.
template <typename TCall>
std::vector<std::string> Names(TCall call, const std::string& what)
{
    std::vector<std::string> names;
    // The loop has no bound of its own and ends by the store's status, so the store must not
    // change while names are being listed.
    for (uint32_t i = 0;; ++i) {
        std::vector<char> buffer(64);
        uint32_t required = 0;
        KEL_STATUS status = call(i, static_cast<uint32_t>(buffer.size()), buffer.data(), &required);
        // The size test means a retry happens only with a larger buffer. If the second call is
        // still too short, the status falls through to the throw below.
        if (status == KEL_STATUS_BUFFER_TO_SHORT && required > buffer.size()) {
            buffer.resize(required);
            status = call(i, static_cast<uint32_t>(buffer.size()), buffer.data(), &required);
        }
        if (status == KEL_STATUS_NO_MORE_DATA)
            return names;
        if (status != KEL_STATUS_SUCCESS)
            throw CKelFailure(what + " " + std::to_string(i), status);
        names.emplace_back(buffer.data());
    }
}

std::vector<std::string> SectionNames()
{
    return Names(KEL_GetSectionName, "config: section");
}

std::vector<std::string> KeyNames(const std::string& section)
{
    return Names(
        [&](uint32_t i, uint32_t size, char* buffer, uint32_t* required) {
            return KEL_GetKeyName(section.c_str(), i, size, buffer, required);
        },
        "config: [" + section + "] entry");
}

const char kBlanks[] = " \t";
const char kTrailing[] = " \t\r\n";

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    // The end is cut more widely than the start because getline leaves the "\r" of a CRLF file.
    // For " a b \r" first is 1 and the last kept character is at 3, so 3 + 1 - 1 = 3 characters
    // remain: "a b".
    return text.substr(first, text.find_last_not_of(kTrailing) + 1 - first);
}

void Check(KEL_STATUS status, const std::string& what)
{
    if (status != KEL_STATUS_SUCCESS)
        throw CKelFailure(what, status);
}

std::string Entry(const std::string& section, const std::string& key)
{
    return "[" + section + "] " + key;
}

} // namespace

CConfigStore::TSections CConfigStore::Read()
{
    TSections sections;
    for (const std::string& section : SectionNames()) {
        // The lookup creates the section, so one without entries still appears in the result.
        TSection& entries = sections[section];
        for (const std::string& key : KeyNames(section))
            entries[key] = Get(section, key);
    }
    return sections;
}

std::string CConfigStore::Text(const TSections& sections)
{
    std::string text;
    for (const auto& [section, entries] : sections) {
        text += "\n[" + section + "]\n";
        for (const auto& [key, value] : entries)
            text += key + "=" + value + "\n";
    }
    return text;
}

CConfigStore::TSections CConfigStore::Parse(const std::string& text)
{
    TSections sections;
    // Null until the first valid header, so entries before it are dropped. The pointer stays valid
    // while sections are added, because std::map does not move its elements.
    TSection* current = nullptr;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = Trim(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // For "[XPort]" close is 6, so the 5 characters from index 1 are the name; text after
            // the bracket is ignored. A header without "]" or with a blank name leaves the current
            // section in place.
            const size_t close = line.find(']');
            const std::string name = close == std::string::npos ? "" : Trim(line.substr(1, close - 1));
            if (!name.empty())
                current = &sections[name];
            continue;
        }
        // The first "=" divides the line, so "a=b=c" gives the key "a" and the value "b=c". Lines
        // without "=" or with a blank key are skipped.
        const size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? "" : Trim(line.substr(0, equals));
        if (current != nullptr && !key.empty())
            (*current)[key] = Trim(line.substr(equals + 1));
    }
    return sections;
}

void CConfigStore::Replace(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf()))
        throw CKelUsageError("--config " + file + ": cannot read the file");
    // Reading and parsing are finished before the first deletion, so a file that cannot be read
    // leaves the store as it was.
    const TSections sections = Parse(text.str());
    // SectionNames returns a complete list before the loop starts, so the deletions cannot shift
    // the indexes it counts by.
    for (const std::string& section : SectionNames())
        DeleteSection(section);
    for (const auto& [section, entries] : sections) {
        // An empty section is made by an entry that is taken away again.
        if (entries.empty()) {
            Set(section, "", "");
            Delete(section, "");
        }
        for (const auto& [key, value] : entries)
            Set(section, key, value);
    }
}

std::string CConfigStore::Get(const std::string& section, const std::string& key)
{
    // The store reports no size for a value: a buffer too small reads as KEL_STATUS_INVALID_PARAMS.
    for (uint32_t size = 256;; size *= 2) {
        std::vector<char> buffer(size);
        const KEL_STATUS status = KEL_GetStringValue(section.c_str(), key.c_str(), size, buffer.data());
        if (status == KEL_STATUS_SUCCESS)
            return buffer.data();
        // Only KEL_STATUS_INVALID_PARAMS leads to a larger buffer. The size doubles from 256 up to
        // 2^30, where the status is thrown after all, so a cause other than the size cannot keep
        // the loop running or overflow the counter.
        if (status != KEL_STATUS_INVALID_PARAMS || size >= (1u << 30))
            throw CKelFailure("config get " + Entry(section, key), status);
    }
}

void CConfigStore::Set(const std::string& section, const std::string& key, const std::string& value)
{
    Check(KEL_SetStringValue(section.c_str(), key.c_str(), value.c_str()),
          "config set " + Entry(section, key));
}

uint32_t CConfigStore::GetDword(const std::string& section, const std::string& key)
{
    uint32_t value = 0;
    Check(KEL_GetDwordValue(section.c_str(), key.c_str(), &value), "config get --dword " + Entry(section, key));
    return value;
}

void CConfigStore::SetDword(const std::string& section, const std::string& key, uint32_t value)
{
    Check(KEL_SetDwordValue(section.c_str(), key.c_str(), value), "config set --dword " + Entry(section, key));
}

void CConfigStore::Delete(const std::string& section, const std::string& key)
{
    Check(KEL_DeleteKey(section.c_str(), key.c_str()), "config delete " + Entry(section, key));
}

void CConfigStore::DeleteSection(const std::string& section)
{
    Check(KEL_DeleteSection(section.c_str()), "config delete [" + section + "]");
}

void CConfigStore::Save() { Check(KEL_SaveCfg(), "config save (Kel.cfg in the current directory)"); }
