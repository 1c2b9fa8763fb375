// The trace facility: it keeps the settings it is given and records nothing. It does count the
// reports it is handed (conditions the library met and went on past, such as a settings file
// over its size limit) and keeps the latest, so that they can be looked at.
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

    // `what` is a text that lives as long as the library (a literal).
    void Report(const char* what)
    {
        if (m_reportCount < UINT32_MAX)
            ++m_reportCount;
        m_lastReport = what;
    }
    uint32_t ReportCount() const { return m_reportCount; }
    // Null before the first report.
    const char* LastReport() const { return m_lastReport; }

private:
    SKelTraceSettings m_settings;
    uint32_t m_reportCount = 0;
    const char* m_lastReport = nullptr;
};
