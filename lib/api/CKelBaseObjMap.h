// The handle table: every open device under its own address. It does not own its objects.
//
// Each operation of the table holds its lock for its own run only, never across what a caller
// then does with the object it found: a callback on a library thread may look its handle up
// while a caller thread opens or closes other devices. A device leaves the table before it is
// destroyed, so an object is alive while it is in the table. Walking the table step by step
// (GetFirst, GetNext) stays valid while entries come and go.
#pragma once

#include <cstdint>
#include <mutex>

#include "CBasePtrMap.h"
#include "CKelBaseObj.h"

class CKelBaseObjMap {
public:
    bool Add(uintptr_t key, CKelBaseObj* value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_map.Add(key, value);
    }
    CKelBaseObj* Lookup(uintptr_t key) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_map.Lookup(key);
    }
    bool RemoveValue(const CKelBaseObj* value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_map.RemoveValue(value);
    }
    // The first object in key order for which `match` holds, or null. Each object is judged under
    // the lock, so none can be destroyed while it is being looked at.
    template <typename Match>
    CKelBaseObj* FindFirst(Match match) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        uintptr_t key = 0;
        CKelBaseObj* value = nullptr;
        for (bool more = m_map.GetFirst(key, value); more; more = m_map.GetNext(key, value)) {
            if (match(*value))
                return value;
        }
        return nullptr;
    }
    bool GetFirst(uintptr_t& key, CKelBaseObj*& value) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_map.GetFirst(key, value);
    }
    bool GetNext(uintptr_t& key, CKelBaseObj*& value) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_map.GetNext(key, value);
    }

private:
    mutable std::mutex m_lock;
    CBasePtrMap<uintptr_t, CKelBaseObj, false> m_map;
};
