// One configuration section: a copy of its name and its entries, ordered by entry name.
// Names compare byte for byte as unsigned characters (the order of std::string_view), so a name
// that is a prefix of another sorts first and "Z" sorts before "a".
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "CKelCfgEntry.h"

class CKelCfgSection {
public:
    // Keyed by a view of the entry's own name.
    using EntryMap = std::map<std::string_view, CKelCfgEntry, std::less<>>;

    // May throw std::bad_alloc.
    explicit CKelCfgSection(std::string_view name) : m_name(name) {}
    CKelCfgSection(const CKelCfgSection&) = delete;
    CKelCfgSection& operator=(const CKelCfgSection&) = delete;

    std::string_view Name() const { return m_name; }
    const EntryMap& Entries() const { return m_entries; }

    const CKelCfgEntry* Find(std::string_view name) const;
    // The entry at `index` in name order, or null past the end.
    const CKelCfgEntry* At(std::size_t index) const;
    // Creates or replaces the entry. May throw std::bad_alloc; the section is then unchanged.
    void Set(std::string_view name, std::string_view value);
    bool Remove(std::string_view name);

private:
    std::string m_name;
    EntryMap m_entries;
};
