// Ordered set of owned object pointers, ordered by object identity (the pointer value), so the
// order bears no relation to the order in which objects were inserted.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <new>
#include <set>

template <typename T>
class CBaseSet {
public:
    CBaseSet() = default;
    ~CBaseSet() { DeleteAll(); }
    CBaseSet(const CBaseSet&) = delete;
    CBaseSet& operator=(const CBaseSet&) = delete;

    // False if already present or memory runs out (the element is not taken over then).
    bool Insert(T* element) noexcept
    {
        try {
            return m_set.insert(element).second;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    bool Remove(T* element) { return m_set.erase(element) > 0; }
    bool Delete(T* element)
    {
        if (!Remove(element))
            return false;
        delete element;
        return true;
    }
    // The caller owns the element taken; null when empty.
    T* TakeFirst()
    {
        if (m_set.empty())
            return nullptr;
        T* first = *m_set.begin();
        m_set.erase(m_set.begin());
        return first;
    }
    // The element after `element`, or the first when given null; null at the end.
    T* Next(const T* element) const
    {
        auto it = element == nullptr ? m_set.begin() : m_set.upper_bound(const_cast<T*>(element));
        return it == m_set.end() ? nullptr : *it;
    }
    T* At(size_t n) const
    {
        if (n >= m_set.size())
            return nullptr;
        return *std::next(m_set.begin(), static_cast<std::ptrdiff_t>(n));
    }
    void DeleteAll()
    {
        while (T* element = TakeFirst())
            delete element;
    }
    size_t Count() const { return m_set.size(); }

private:
    std::set<T*, std::less<T*>> m_set;
};
