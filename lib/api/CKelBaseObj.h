// Base of every object a handle can name: the device (object type 10) and the channels (0).
#pragma once

#include <cstdint>

#include "KelDll.h"

constexpr uint32_t KEL_OBJECT_TYPE_DEVICE = 10;

class CKelBaseObj {
public:
    virtual ~CKelBaseObj() = default;
    // Gives up one open of the object; the argument is not used.
    virtual KEL_STATUS Release(uint32_t reserved) = 0;
    uint32_t ObjectType() const { return m_objectType; }

protected:
    uint32_t m_objectType = 0;
};
