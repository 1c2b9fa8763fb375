/*
 * Condenses a block of status bytes into the list of probes whose byte is not zero. The
 * constructor copies what it needs, so the block may go once it returns, and both outputs draw on
 * that list.
 */
#include "CHardwareStatus.h"

#include <cstdio>

CHardwareStatus::CHardwareStatus(const uint8_t* status, uint32_t probes) : m_probes(probes)
{
    // Probes are numbered from 1: a non-zero status[4] is kept as probe 5.
    for (uint32_t i = 0; i < probes; ++i)
        if (status[i] != 0)
            m_faults.emplace_back(i + 1, status[i]);
}

std::string CHardwareStatus::Summary() const
{
    std::string text = std::to_string(m_probes) + " probes, ";
    if (m_faults.empty())
        return text + "none reporting a fault";
    text += std::to_string(m_faults.size()) + " reporting a fault:";
    for (const auto& [probe, code] : m_faults) {
        char item[24];
        std::snprintf(item, sizeof item, " T%u=0x%02X", probe, code);
        text += item;
    }
    return text;
}

nlohmann::json CHardwareStatus::Json() const
{
    nlohmann::json faults = nlohmann::json::array();
    for (const auto& [probe, code] : m_faults)
        faults.push_back({{"probe", probe}, {"code", code}});
    return {{"probes", m_probes}, {"faults", faults}};
}
