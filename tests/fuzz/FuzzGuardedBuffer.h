// A caller buffer between guard bytes: a write beyond either end changes a guard, which Check
// finds even where the address sanitizer sees only the one larger block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

class FuzzGuardedBuffer {
public:
    static constexpr size_t kGuard = 16;
    static constexpr uint8_t kGuardByte = 0xA5;

    explicit FuzzGuardedBuffer(size_t size, uint8_t fill = 0xEE)
        : m_bytes(size + 2 * kGuard, kGuardByte), m_size(size)
    {
        for (size_t i = 0; i < size; ++i)
            m_bytes[kGuard + i] = fill;
    }
    uint8_t* Data() { return m_bytes.data() + kGuard; }
    const uint8_t* Data() const { return m_bytes.data() + kGuard; }
    uint32_t Size() const { return static_cast<uint32_t>(m_size); }

    // Aborts when a guard byte has changed.
    void Check() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (m_bytes[i] != kGuardByte || m_bytes[kGuard + m_size + i] != kGuardByte)
                std::abort();
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_size;
};
