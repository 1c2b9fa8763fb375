/*
 * Packs name and value into one allocation.
 */
#include "CKelCfgEntry.h"

#include <cstring>

// The 2 extra bytes hold the NULs: "ab" and "xyz" take 7 bytes, with the value starting at offset
// 3.
CKelCfgEntry::CKelCfgEntry(std::string_view name, std::string_view value)
    : m_text(std::make_unique_for_overwrite<char[]>(name.size() + value.size() + 2)),
      m_nameLength(name.size()),
      m_valueLength(value.size())
{
    char* text = m_text.get();
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    std::memcpy(text + name.size() + 1, value.data(), value.size());
    text[name.size() + 1 + value.size()] = '\0';
}
