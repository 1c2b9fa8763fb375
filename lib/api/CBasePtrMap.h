// Ordered map from a key to an object pointer, ascending by key. An owning map destroys an
// object when its key is removed (RemoveKey, RemoveAll); RemoveValue never destroys.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <new>

template <typename Key, typename T, bool Owning>
class CBasePtrMap {
public:
    CBasePtrMap() = default;
    ~CBasePtrMap() { RemoveAll(); }
    CBasePtrMap(const CBasePtrMap&) = delete;
    CBasePtrMap& operator=(const CBasePtrMap&) = delete;

    // False if the key is taken or memory runs out; the object is not taken over then.
    bool Add(Key key, T* value) noexcept
    {
        try {
            return m_map.emplace(key, value).second;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    T* Lookup(Key key) const
    {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : it->second;
    }
    // Removes the entry; an owning map destroys the object.
    bool RemoveKey(Key key)
    {
        auto it = m_map.find(key);
        if (it == m_map.end())
            return false;
        T* value = it->second;
        m_map.erase(it);
        Dispose(value);
        return true;
    }
    // Removes every entry holding the object, without destroying it.
    bool RemoveValue(const T* value)
    {
        bool removed = false;
        for (auto it = m_map.begin(); it != m_map.end();) {
            if (it->second == value) {
                it = m_map.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    }
    void RemoveAll()
    {
        while (!m_map.empty()) {
            T* value = m_map.begin()->second;
            m_map.erase(m_map.begin());
            Dispose(value);
        }
    }
    // The object at an index in key order, or null.
    T* GetAt(size_t index) const
    {
        if (index >= m_map.size())
            return nullptr;
        return std::next(m_map.begin(), static_cast<std::ptrdiff_t>(index))->second;
    }
    // The first entry in key order; false when empty.
    bool GetFirst(Key& key, T*& value) const { return Fill(m_map.begin(), key, value); }
    // The entry after `key` in key order; false at the end.
    bool GetNext(Key& key, T*& value) const { return Fill(m_map.upper_bound(key), key, value); }
    // The first entry whose key is not below `key`; false at the end.
    bool GetFrom(Key& key, T*& value) const { return Fill(m_map.lower_bound(key), key, value); }
    size_t Count() const { return m_map.size(); }
    bool IsEmpty() const { return m_map.empty(); }

private:
    using Map = std::map<Key, T*>;
    bool Fill(typename Map::const_iterator it, Key& key, T*& value) const
    {
        if (it == m_map.end())
            return false;
        key = it->first;
        value = it->second;
        return true;
    }
    static void Dispose(T* value)
    {
        if constexpr (Owning)
            delete value;
    }
    Map m_map;
};
