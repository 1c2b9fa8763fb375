// Points the library's configuration store at XPort modules for a benchmark: one address entry
// per endpoint ("address:port"), short enumeration settings, frames of `frameSize` bytes.
#pragma once

#include <string>
#include <vector>

#include "KelDll.h"

inline void BenchPointAtModules(const std::vector<std::string>& endpoints, uint32_t frameSize)
{
    KEL_DeleteSection("XPort");
    KEL_SetStringValue("System", "XPort", "ON");
    for (size_t i = 0; i < endpoints.size(); ++i)
        KEL_SetStringValue("XPort", ("Address" + std::to_string(i + 1)).c_str(),
                           endpoints[i].c_str());
    KEL_SetDwordValue("XPort", "EnumTimeout", 50);
    KEL_SetDwordValue("XPort", "EnumRetry", 1);
    KEL_SetDwordValue("XPort", "SendBufSize", frameSize);
    KEL_SetDwordValue("XPort", "RcvBufSize", frameSize);
}
