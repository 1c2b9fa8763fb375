// The operating system's version as the system's version query reports it (major.minor).
#pragma once

#include <cstdint>

struct SKelOsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
};

SKelOsVersion KelGetOsVersion();
