#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "ostrelsim/Counters.h"

namespace ostrelsim {

// The module's counters, added to once per datagram and waited on by tests.
class CounterBoard {
public:
    void Commit(const Counters& delta);
    Counters Snapshot() const;
    bool WaitFor(const std::function<bool(const Counters&)>& predicate, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Counters counters_;
};

} // namespace ostrelsim
