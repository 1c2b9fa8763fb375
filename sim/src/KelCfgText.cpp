/*
 * Joins strings into configuration text for simulated devices, and checks whether a text has the
 * shape of a braced GUID. Both kinds of configuration number their entries from 1 through one
 * helper. Values go in as they are, so a line break inside one would start a new line of the file.
 */
#include "ostrelsim/KelCfgText.h"

#include <cctype>

namespace ostrelsim {

namespace {

// "<prefix>1=...", "<prefix>2=...", ... one line each.
std::string Numbered(const char* prefix, const std::vector<std::string>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += prefix + std::to_string(i + 1) + "=" + values[i] + "\n";
    return text;
}

std::string EnumLines(uint32_t enumTimeoutMs, uint32_t enumRetry)
{
    return "EnumTimeout=" + std::to_string(enumTimeoutMs) + "\nEnumRetry=" + std::to_string(enumRetry) + "\n";
}

} // namespace

std::string KelCfgText(const std::vector<std::string>& endpoints, uint32_t enumTimeoutMs, uint32_t enumRetry)
{
    return KelCfgText(endpoints, {}, enumTimeoutMs, enumRetry);
}

std::string KelCfgText(const std::vector<std::string>& xportEndpoints, const std::vector<std::string>& ftdiGuids,
                       uint32_t enumTimeoutMs, uint32_t enumRetry)
{
    std::string text = "[System]\n";
    if (!xportEndpoints.empty())
        text += "XPort=ON\n";
    if (!ftdiGuids.empty())
        text += "FTDI=ON\n";
    // An empty list leaves out its section here as well as its switch above; with both lists
    // filled, each section repeats the same timeout and retry lines.
    if (!xportEndpoints.empty())
        text += "\n[XPort]\n" + Numbered("Address", xportEndpoints) + EnumLines(enumTimeoutMs, enumRetry);
    if (!ftdiGuids.empty())
        text += "\n[FTDI]\n" + Numbered("Guid", ftdiGuids) + EnumLines(enumTimeoutMs, enumRetry);
    return text;
}

std::string UsbDriverCfgText(const std::string& guid, const std::vector<std::string>& servers)
{
    return "[" + guid + "]\n" + Numbered("Server", servers);
}

bool IsGuidText(const std::string& text)
{
    // 38 is two braces, 32 hex digits and 4 dashes; testing the size first also keeps front() and
    // back() off an empty string.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    for (std::size_t i = 1; i < 37; ++i) {
        // The brace takes index 0, so groups of 8-4-4-4-12 digits put the dashes at 9, 14, 19 and
        // 24.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : std::isxdigit(static_cast<unsigned char>(text[i])) == 0)
            return false;
    }
    return true;
}

} // namespace ostrelsim
