// A device bound to a fake link, opened once, as the device tests need it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "CKelBaseObjMap.h"
#include "CKelDevice.h"
#include "FakeProvider.h"

// Counts notification callbacks and lets a test wait for the n-th one.
struct CallbackCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    static void Callback(uintptr_t self)
    {
        auto* counter = reinterpret_cast<CallbackCounter*>(self);
        {
            std::lock_guard<std::mutex> guard(counter->mutex);
            ++counter->count;
        }
        counter->changed.notify_all();
    }
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return count;
    }
};

// A notification callback that runs a test's action at its first firing, on the firing thread,
// and counts every firing.
struct CallbackAction {
    std::function<void()> action;
    CallbackCounter fired;

    static void Callback(uintptr_t self)
    {
        auto* callback = reinterpret_cast<CallbackAction*>(self);
        if (callback->fired.Count() == 0 && callback->action)
            callback->action();
        CallbackCounter::Callback(reinterpret_cast<uintptr_t>(&callback->fired));
    }
    uintptr_t UserData() { return reinterpret_cast<uintptr_t>(this); }
};

struct DeviceState {
    uint32_t lastMsg = 0, sendErrors = 0, replyErrors = 0, discarded = 0;
    std::array<uint32_t, 256> byChannel{};
};

class DeviceFixture : public ::testing::Test {
protected:
    explicit DeviceFixture(uint32_t maxSend = 800, uint32_t maxReceive = 800)
        : provider(maxSend, maxReceive)
    {
    }
    void SetUp() override
    {
        device = new CKelDevice(handles);
        device->BindProvider(&provider);
        ASSERT_EQ(device->Open(), KEL_STATUS_SUCCESS);
    }
    void TearDown() override
    {
        if (device != nullptr) {
            EXPECT_TRUE(device->Close());
        }
    }
    DeviceState State(uint32_t flags = 0)
    {
        DeviceState s;
        device->GetState(&s.lastMsg, &s.sendErrors, &s.replyErrors, &s.discarded,
                         s.byChannel.data(), flags);
        return s;
    }
    // Counts the notifications of a channel or, with KEL_OPCODE_DEVICE, of the device.
    void Watch(uint32_t opCode, CallbackCounter& counter)
    {
        ASSERT_EQ(device->SetNotificationCallback(opCode, &CallbackCounter::Callback,
                                                  reinterpret_cast<uintptr_t>(&counter)),
                  KEL_STATUS_SUCCESS);
    }
    // Starts with a link that fails every send until the device has reported it `times` times.
    void FailSendsUntilReported(int times)
    {
        provider.SetFailSends(true);
        ASSERT_EQ(device->Start(1, 500, 1, 75), KEL_STATUS_SUCCESS);
        CallbackCounter counter;
        Watch(KEL_OPCODE_DEVICE, counter);
        ASSERT_TRUE(counter.WaitFor(times));
        device->Stop();
        device->SetNotificationCallback(KEL_OPCODE_DEVICE, nullptr, 0);
        provider.SetFailSends(false);
    }
    // Every request is answered at once, each record with `payload`.
    void AnswerEverything(const Bytes& payload)
    {
        provider.SetResponder([payload](const Bytes& request, size_t) {
            return std::vector<Bytes>{MakeReply(request, std::vector<Bytes>(request[1], payload))};
        });
    }

    CKelBaseObjMap handles;
    FakeProvider provider;
    CKelDevice* device = nullptr;
};
