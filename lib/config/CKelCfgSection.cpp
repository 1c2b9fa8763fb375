#include "CKelCfgSection.h"

#include <iterator>
#include <utility>

const CKelCfgEntry* CKelCfgSection::Find(std::string_view name) const
{
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

const CKelCfgEntry* CKelCfgSection::At(std::size_t index) const
{
    if (index >= m_entries.size()) {
        return nullptr;
    }
    return &std::next(m_entries.begin(), static_cast<std::ptrdiff_t>(index))->second;
}

void CKelCfgSection::Set(std::string_view name, std::string_view value)
{
    CKelCfgEntry entry(name, value);
    // The key views the entry's own text, so a replaced entry needs its key renewed too. Taking
    // the node out and putting it back allocates nothing: nothing can fail after the new entry
    // has been made.
    auto node = m_entries.extract(name);
    if (node.empty()) {
        const std::string_view key = entry.Name();
        m_entries.emplace(key, std::move(entry));
        return;
    }
    node.mapped() = std::move(entry);
    node.key() = node.mapped().Name();
    m_entries.insert(std::move(node));
}

bool CKelCfgSection::Remove(std::string_view name)
{
    return m_entries.erase(name) != 0;
}
