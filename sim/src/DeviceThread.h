#pragma once

#include <atomic>
#include <thread>
#include <utility>

namespace ostrelsim {

// The one thread of a simulated device with its stop flag, so that a stop never waits for traffic:
// the thread polls a wake descriptor beside its sockets and looks at the flag whenever it wakes.
class DeviceThread {
public:
    bool Running() const { return running_; }
    bool StopRequested() const { return stop_; }

    template <typename Run>
    void Start(Run&& run)
    {
        stop_ = false;
        running_ = true;
        thread_ = std::thread(std::forward<Run>(run));
    }

    // Raises the stop flag, lets wake() rouse the thread and joins it.
    template <typename Wake>
    void Stop(Wake&& wake)
    {
        stop_ = true;
        wake();
        thread_.join();
        running_ = false;
    }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

} // namespace ostrelsim
