// Counts the allocations of every thread of the program (the library's, the simulator's, the bare
// client's) through a replaced global operator new, only between Start and Stop.
#pragma once

#include <cstdint>

class CAllocationCounter {
public:
    static void Start();
    // The allocations since Start.
    static uint64_t Stop();
};
