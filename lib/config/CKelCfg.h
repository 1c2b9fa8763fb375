// The configuration store: sections in a hash table, entries in name order. It has no lock:
// callers must not edit or read it from several threads at once.
//
// Section order: the sections are listed in the bucket order of a std::unordered_map keyed by
// the section name with std::hash<std::string_view>. That order is neither file order nor name
// order; it changes only when a section is added or removed (reading, setting or deleting
// entries leaves it as it is).
//
// No operation throws and none faults on a null name or buffer: a null argument makes the
// operation report false and change nothing. When memory runs out an operation reports false
// and leaves the store as it was.
#pragma once

#include <cstdint>
#include <memory>

#include "CKelRegularFile.h"

class CKelCfgSection;

class CKelCfg {
public:
    // May throw std::bad_alloc.
    CKelCfg();
    ~CKelCfg();
    CKelCfg(const CKelCfg&) = delete;
    CKelCfg& operator=(const CKelCfg&) = delete;

    // Prefers the backup copy (file name + ".KOLVE"); false (store unchanged) if neither opens.
    // Only a regular file opens: a FIFO, a device or a directory counts as missing. A backup
    // copy that opens is the one read, whatever comes of it. The store takes a file only when
    // it is read whole: one larger than CKelRegularFile::DefaultLimit (16 MiB) is not loaded
    // at all, nor is one that fails to read; the result is then false and the store keeps what
    // it held. *outcome, if asked for, tells which of these happened.
    // Entry lines before the first valid section header have no section and are ignored.
    bool Load(const char* fileName, EKelFileRead* outcome = nullptr) noexcept;
    // True if the file was written and no backup copy remains. The new file is on the disk
    // before the backup copy is deleted; a write that fails keeps the backup copy. As for a
    // load, only a regular file at the backup name counts as a backup copy.
    bool Save(const char* fileName) const noexcept;

    // True only if the entry exists and its value fits; a default is copied all the same.
    bool GetString(const char* section, const char* entry, char* buffer, uint32_t size,
                   const char* defaultText, uint32_t* needed = nullptr) const noexcept;
    bool GetDword(const char* section, const char* entry, uint32_t& value,
                  uint32_t defaultValue) const noexcept;
    bool GetByte(const char* section, const char* entry, uint8_t& value,
                 uint8_t defaultValue) const noexcept;
    bool SetString(const char* section, const char* entry, const char* value) noexcept;
    bool SetDword(const char* section, const char* entry, uint32_t value) noexcept;
    bool DeleteSection(const char* section) noexcept;
    bool DeleteEntry(const char* section, const char* entry) noexcept;

    uint32_t GetSectionCount() const noexcept;
    // Name at `index` in table order: the buffer is NUL-filled, *needed = length + 1, and the name
    // is copied only if it fits. False for an index past the end or a name that does not fit.
    // A null buffer: false, and nothing is written (not even *needed).
    bool GetSectionName(uint32_t index, uint32_t size, char* buffer,
                        uint32_t* needed) const noexcept;
    bool GetKeyCount(const char* section, uint32_t& count) const noexcept;
    bool GetKeyName(const char* section, uint32_t index, uint32_t size, char* buffer,
                    uint32_t* needed) const noexcept;

private:
    struct Table;
    std::unique_ptr<Table> m_table;
};
