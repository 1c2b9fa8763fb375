#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrelsim {

// The interface class the simulator's virtual FTDI devices are listed under unless told otherwise.
inline constexpr const char* kDefaultFtdiGuid = "{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}";

// The Kel.cfg lines that point the library at the given "address:port" endpoints: section "System"
// with "XPort=ON", section "XPort" with "Address1=..." onwards and short enumeration settings.
std::string KelCfgText(const std::vector<std::string>& endpoints, uint32_t enumTimeoutMs = 100,
                       uint32_t enumRetry = 1);

// The same for both links: "XPort=ON" and the "XPort" section when there are endpoints, "FTDI=ON"
// and the "FTDI" section with "Guid1=..." onwards when there are interface classes.
std::string KelCfgText(const std::vector<std::string>& xportEndpoints, const std::vector<std::string>& ftdiGuids,
                       uint32_t enumTimeoutMs, uint32_t enumRetry);

// The stand-in USB driver's settings for one interface class: section "[{GUID}]" with "Server1=..."
// onwards, the "address:port" of USB/IP servers whose devices belong to the class.
std::string UsbDriverCfgText(const std::string& guid, const std::vector<std::string>& servers);

// True for an interface class in registry text form: 38 characters, hexadecimal groups of 8-4-4-4-12
// digits in braces.
bool IsGuidText(const std::string& text);

} // namespace ostrelsim
