/*
 * Global operator new and delete forward to malloc and free, and new also bumps a process-wide
 * count while a flag is set by Start and cleared by Stop.
 */
#include "CAllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

}  // namespace

void CAllocationCounter::Start()
{
    // Zeroed before the flag is set, so no allocation counted in this run is wiped.
    g_allocations.store(0);
    g_counting.store(true);
}

uint64_t CAllocationCounter::Stop()
{
    g_counting.store(false);
    return g_allocations.load();
}

// The array and nothrow forms of the standard library come here too.
void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
