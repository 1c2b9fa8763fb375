#include "ostrelsim/KelCfgText.h"

namespace ostrelsim {

std::string KelCfgText(const std::vector<std::string>& endpoints, uint32_t enumTimeoutMs, uint32_t enumRetry)
{
    std::string text = "[System]\nXPort=ON\n\n[XPort]\n";
    for (std::size_t i = 0; i < endpoints.size(); ++i)
        text += "Address" + std::to_string(i + 1) + "=" + endpoints[i] + "\n";
    text += "EnumTimeout=" + std::to_string(enumTimeoutMs) + "\n";
    text += "EnumRetry=" + std::to_string(enumRetry) + "\n";
    return text;
}

} // namespace ostrelsim
