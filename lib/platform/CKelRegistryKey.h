// Read-only view of one key under the local-machine root. The registry is a file in the
// Windows ".reg" export format ("Windows Registry Editor Version 5.00" or "REGEDIT4", then
// [KEY] headers and "name"=value lines with dword:XXXXXXXX numbers and "quoted" strings;
// 8-bit or, as regedit writes it, UTF-16 with a byte-order mark). Its path is the
// environment variable KEL_REGISTRY_FILE, by default /etc/KelDll/registry.reg.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "CKelRegularFile.h"

class CKelRegistryKey {
public:
    // subKey below HKEY_LOCAL_MACHINE, for example "Software\\KEL\\KEL"; key names match
    // case-insensitively. False (and nothing opened) if the file or the key is missing.
    bool Open(const char* subKey);
    void Close();
    bool IsOpen() const { return m_open; }

    // True only for a value of type dword.
    bool QueryDword(const char* name, uint32_t& value) const;
    // True only for a string value that fits with its NUL; the buffer is always terminated.
    bool QueryString(const char* name, char* buffer, uint32_t size) const;

    static const char* FilePath();
    // How reading the file went at the last Open.
    EKelFileRead FileRead() const { return m_fileRead; }

private:
    struct Value {
        bool isDword = false;
        bool isText = false;  // neither: another type (hex: ...), which no query reads
        uint32_t dword = 0;
        std::string text;
    };
    // Reads the values of `wantedKey` (lower-case, root included); opens when it is found.
    void Parse(const std::string& wantedKey);
    void ParseValue(const std::string& line);

    bool m_open = false;
    EKelFileRead m_fileRead = EKelFileRead::NotOpened;
    std::map<std::string, Value> m_values;  // names lower-cased
};
