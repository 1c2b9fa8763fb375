// One entry of a configuration section: its name and its value, both NUL-terminated, held in a
// single allocation. The text never moves while the entry lives (also when the entry is moved),
// so a view of the name can serve as the entry's key.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

class CKelCfgEntry {
public:
    // May throw std::bad_alloc.
    CKelCfgEntry(std::string_view name, std::string_view value);

    std::string_view Name() const { return {m_text.get(), m_nameLength}; }
    std::string_view Value() const { return {m_text.get() + m_nameLength + 1, m_valueLength}; }

private:
    std::unique_ptr<char[]> m_text;  // name, NUL, value, NUL
    std::size_t m_nameLength;
    std::size_t m_valueLength;
};
