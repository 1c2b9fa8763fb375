/*
 * Counts live C++ allocations by replacing the global operator new and delete, and adds the thread
 * and descriptor counts from /proc/self to make a snapshot. The array, sized and nothrow forms
 * lead to the two plain ones, the only places where the shared counters change. Memory taken
 * directly with malloc is not counted.
 */
#include "ProcessResources.h"

#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant initialization makes the counters usable by allocations that run before main.
std::atomic<int64_t> g_liveBlocks{0};
std::atomic<int64_t> g_liveBytes{0};

// Entries of a /proc folder, without "." and "..", and without the descriptor that reads it.
int64_t CountEntries(const char* folder)
{
    DIR* dir = opendir(folder);
    // A negative result tells an unreadable folder from an empty one.
    if (dir == nullptr)
        return -1;
    int64_t count = 0;
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return count;
}

}  // namespace

void* operator new(std::size_t size)
{
    // malloc(0) may return null, which would look like exhausted memory.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    // Plain delete receives no size, so both sides count the usable size, which may exceed the
    // request, and the two amounts cancel out.
    g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

void operator delete(void* block) noexcept
{
    if (block == nullptr)
        return;
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    // The size must be read before free, as the block is no longer valid afterwards.
    g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

// Every form that a sanitizer's run-time library would otherwise provide, so that no block is
// allocated by one and freed by the other.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        // The nothrow forms must report failure as null; an exception leaving a noexcept function
        // would end the process.
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

ProcessResources ProcessResources::Now()
{
    ProcessResources r;
    r.threads = CountEntries("/proc/self/task");
    // opendir holds a descriptor while counting: with 0, 1 and 2 open it finds 4 entries, and 3 is
    // reported.
    r.descriptors = CountEntries("/proc/self/fd") - 1;
    r.liveBlocks = g_liveBlocks.load();
    r.liveBytes = g_liveBytes.load();
    return r;
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& r)
{
    return out << r.threads << " threads, " << r.descriptors << " descriptors, " << r.liveBlocks
               << " blocks of " << r.liveBytes << " bytes";
}
