#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrelsim {

// The Kel.cfg lines that point the library at the given "address:port" endpoints: section "System"
// with "XPort=ON", section "XPort" with "Address1=..." onwards and short enumeration settings.
std::string KelCfgText(const std::vector<std::string>& endpoints, uint32_t enumTimeoutMs = 100,
                       uint32_t enumRetry = 1);

} // namespace ostrelsim
