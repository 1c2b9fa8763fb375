// The exchange allocates nothing per cycle, also while a callback refreshes its channel every
// cycle. Counted with a global allocation hook, so this is a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CKelBaseObjMap.h"
#include "CKelDevice.h"
#include "CKelEvent.h"
#include "FakeProvider.h"

// These are the allocation functions themselves: free matches their malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

void* Allocate(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = AllocateAligned(size, alignment))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace {

constexpr uint8_t kChannel = 0x40;
constexpr uint32_t kBlock = 16;

// A link that answers every frame at once, on the exchange thread, with a reply built in place:
// one record of kBlock bytes per request record. Unlike the fake link it derives from, it keeps
// no record of the frames and allocates nothing.
class CAnsweringProvider : public FakeProvider {
public:
    KEL_STATUS Send(const uint8_t* data, int32_t length, uint32_t, uint32_t* sent) override
    {
        const uint32_t count = data[1];
        const uint32_t headers = 8 + 6 * count;
        const uint32_t total = headers + kBlock * count;
        if (length < static_cast<int32_t>(headers) || total > sizeof m_reply)
            return KEL_STATUS_FAILED;
        std::memcpy(m_reply, data, headers);
        m_reply[2] = static_cast<uint8_t>(total >> 8);
        m_reply[3] = static_cast<uint8_t>(total);
        m_reply[4] = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* header = m_reply + 8 + 6 * i;
            const uint32_t offset = headers + kBlock * i;
            header[2] = 0;
            header[3] = kBlock;
            header[4] = static_cast<uint8_t>(offset >> 8);
            header[5] = static_cast<uint8_t>(offset);
        }
        *sent = static_cast<uint32_t>(length);
        Deliver(m_reply, static_cast<int32_t>(total));
        return KEL_STATUS_SUCCESS;
    }

private:
    uint8_t m_reply[800] = {};
};

// Refreshes its channel at every value it is told of, as a caller changing its outputs would.
struct SRefresher {
    CKelDevice* device = nullptr;
    std::atomic<int> fired{0};
    std::atomic<int> wanted{0};
    CKelEvent reached;

    static void Callback(uintptr_t self)
    {
        auto* refresher = reinterpret_cast<SRefresher*>(self);
        refresher->device->RefreshChannel(kChannel);
        if (++refresher->fired == refresher->wanted.load())
            refresher->reached.Set();
    }
    bool WaitFor(int count)
    {
        wanted = count;
        return fired >= count || reached.Wait(20000) == EKelWait::First;
    }
};

}  // namespace

TEST(CKelFrameExchangeAllocationTest, CyclesAllocateNothingWhileACallbackRefreshesEveryCycle)
{
    CKelBaseObjMap handles;
    CAnsweringProvider provider;
    auto* device = new CKelDevice(handles);
    device->BindProvider(&provider);
    ASSERT_EQ(device->Open(), KEL_STATUS_SUCCESS);
    uint8_t block[kBlock] = {1, 2, 3};
    ASSERT_EQ(device->SetupStaticChannel(kChannel, kBlock, block, kBlock), KEL_STATUS_SUCCESS);
    SRefresher refresher;
    refresher.device = device;
    ASSERT_TRUE(refresher.reached.Create());
    ASSERT_EQ(device->SetNotificationCallback(kChannel, &SRefresher::Callback,
                                              reinterpret_cast<uintptr_t>(&refresher)),
              KEL_STATUS_SUCCESS);
    ASSERT_EQ(device->Start(0, 500, 3, 1000), KEL_STATUS_SUCCESS);
    ASSERT_TRUE(refresher.WaitFor(100));  // the first cycles size what they keep
    g_counting = true;
    const bool counted = refresher.WaitFor(refresher.fired + 2000);
    g_counting = false;
    EXPECT_TRUE(device->Stop() == KEL_STATUS_SUCCESS && counted);
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_TRUE(device->Close());
}
