// Worker-thread base: a derived class supplies the body (Run) and a way to wake it (Wake).
// Start and Stop take no lock: one thread at a time starts or stops an object, and never the
// worker itself. The destructor does not stop the thread; a derived class stops it first.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class CThreadBase {
public:
    CThreadBase() = default;
    virtual ~CThreadBase() = default;
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // False when a thread is already running (also one whose body has returned but that was not
    // stopped yet) or none can be created.
    bool Start();
    // Raises the stop flag, wakes the thread and waits for its end without a time limit.
    // True at once when no thread runs.
    bool Stop();
    bool IsRunning() const { return m_thread.joinable(); }

protected:
    virtual void Run() = 0;
    virtual void Wake() = 0;
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // For a body that hands its work to a helper object which must see the flag too.
    const std::atomic<bool>& StopFlag() const { return m_stop; }

private:
    // No class sets a thread priority, so workers run at the system's default.
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
