// Receive callback for tests: keeps a copy of every piece delivered and lets a test wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class CFrameCollector {
public:
    static void Callback(const uint8_t* data, int32_t length, void* context)
    {
        auto* self = static_cast<CFrameCollector*>(context);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_frames.emplace_back(data, data + length);
        self->m_changed.notify_all();
    }

    // Waits up to timeoutMs for at least `count` pieces; returns what arrived.
    std::vector<std::vector<uint8_t>> Wait(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_frames.size() >= count; });
        return m_frames;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<uint8_t>> m_frames;
};
