// Common head of a connection record: where one device is. Each link derives its own record.
#pragma once

#include <cstdint>

class CKelBaseConnection {
public:
    explicit CKelBaseConnection(uint32_t busType) : m_busType(busType) {}
    virtual ~CKelBaseConnection() = default;
    uint32_t BusType() const { return m_busType; }

private:
    uint32_t m_busType;
};
