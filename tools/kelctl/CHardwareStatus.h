// The hardware-status block (opcRHS) told briefly: one status byte per probe, 0 when it is sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class CHardwareStatus {
public:
    CHardwareStatus(const uint8_t* status, uint32_t probes);

    // "48 probes, none reporting a fault" or "48 probes, 1 reporting a fault: T5=0x1F".
    std::string Summary() const;
    nlohmann::json Json() const;

private:
    uint32_t m_probes;
    std::vector<std::pair<uint32_t, uint8_t>> m_faults;
};
