// The library's configuration store seen through its nine functions: listed as INI text, filled
// from a file for --config, read and changed one entry at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CConfigStore {
public:
    using TSection = std::map<std::string, std::string>;
    using TSections = std::map<std::string, TSection>;

    // Every section and entry, in name order (the order KEL_SaveCfg writes).
    static TSections Read();
    // The store in the form KEL_SaveCfg writes: an empty line and the header before each section,
    // one "name=value" line per entry.
    static std::string Text(const TSections& sections);
    // Parses the text of a Kel.cfg as the library loads it: ";" comments, "[name]" headers,
    // "name=value" entries, blanks trimmed, the last of two equal entries kept.
    static TSections Parse(const std::string& text);
    // Replaces the whole store by the sections of the file; throws CKelUsageError when it cannot be
    // read, CKelFailure when the store refuses an entry.
    static void Replace(const std::string& file);

    // Throw CKelFailure with the status by name.
    static std::string Get(const std::string& section, const std::string& key);
    static void Set(const std::string& section, const std::string& key, const std::string& value);
    // The entry as a number, as the links read it (KEL_GetDwordValue, KEL_SetDwordValue).
    static uint32_t GetDword(const std::string& section, const std::string& key);
    static void SetDword(const std::string& section, const std::string& key, uint32_t value);
    static void Delete(const std::string& section, const std::string& key);
    static void DeleteSection(const std::string& section);
    static void Save();
};
