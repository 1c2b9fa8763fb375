// The trace facility: it keeps the settings it is given and records nothing.
#pragma once

#include <cstdint>
#include <string>

struct SKelTraceSettings {
    uint32_t mask = 3;
    uint32_t features = 256;
    uint32_t target = 6;
    std::string file = "KEL.log";
};

class CKelTrace {
public:
    void Init(const SKelTraceSettings& settings) { m_settings = settings; }
    void SetMask(uint32_t mask) { m_settings.mask = mask; }
    void Shutdown() {}
    const SKelTraceSettings& Settings() const { return m_settings; }

private:
    SKelTraceSettings m_settings;
};
