// Multi-byte fields of the USB driver's records and of USB itself, least significant byte
// first.
#pragma once

#include <cstdint>

inline uint16_t KelGetLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t KelGetLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void KelPutLe16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void KelPutLe32(uint8_t* p, uint32_t value)
{
    KelPutLe16(p, value);
    KelPutLe16(p + 2, value >> 16);
}
