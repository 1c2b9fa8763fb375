// What the process holds at one moment: threads, open descriptors, and the bytes and blocks
// allocated through operator new and not yet deleted (counted by this program's own operator
// new and delete, which every C++ allocation of the library goes through).
#pragma once

#include <cstdint>
#include <ostream>

struct ProcessResources {
    int64_t threads = 0;
    int64_t descriptors = 0;
    int64_t liveBlocks = 0;
    int64_t liveBytes = 0;

    static ProcessResources Now();
    bool operator==(const ProcessResources&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ProcessResources& r);
