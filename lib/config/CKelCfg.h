// The configuration store: sections in a hash table (enumeration order stable while no section
// is added or removed), entries in name order. It has no lock: callers must not edit or read it
// from several threads at once.
#pragma once

#include <cstdint>
#include <memory>

class CKelCfgSection;

class CKelCfg {
public:
    CKelCfg();
    ~CKelCfg();
    CKelCfg(const CKelCfg&) = delete;
    CKelCfg& operator=(const CKelCfg&) = delete;

    // Prefers the backup copy (file name + ".KOLVE"); false (store unchanged) if neither opens.
    bool Load(const char* fileName);
    // True if the file was written and no backup copy remains.
    bool Save(const char* fileName) const;

    // True only if the entry exists and its value fits; a default is copied all the same.
    bool GetString(const char* section, const char* entry, char* buffer, uint32_t size,
                   const char* defaultText, uint32_t* needed = nullptr) const;
    bool GetDword(const char* section, const char* entry, uint32_t& value,
                  uint32_t defaultValue) const;
    bool GetByte(const char* section, const char* entry, uint8_t& value, uint8_t defaultValue) const;
    bool SetString(const char* section, const char* entry, const char* value);
    bool SetDword(const char* section, const char* entry, uint32_t value);
    bool DeleteSection(const char* section);
    bool DeleteEntry(const char* section, const char* entry);

    uint32_t GetSectionCount() const;
    // Name at `index` in table order: the buffer is NUL-filled, *needed = length + 1, and the name
    // is copied only if it fits. False for an index past the end or a name that does not fit.
    bool GetSectionName(uint32_t index, uint32_t size, char* buffer, uint32_t* needed) const;
    bool GetKeyCount(const char* section, uint32_t& count) const;
    bool GetKeyName(const char* section, uint32_t index, uint32_t size, char* buffer,
                    uint32_t* needed) const;

private:
    struct Table;
    std::unique_ptr<Table> m_table;
};
