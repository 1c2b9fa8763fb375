/*
 * Keeps one set of counters behind a mutex, so that commits, copies and waiting predicates see
 * whole deltas.
 */
#include "CounterBoard.h"

namespace ostrelsim {

void CounterBoard::Commit(const Counters& delta)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        counters_ += delta;
    }
    changed_.notify_all();
}

Counters CounterBoard::Snapshot() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

bool CounterBoard::WaitFor(const std::function<bool(const Counters&)>& predicate,
                           std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with the mutex held, so it must not call back into this board.
    return changed_.wait_for(lock, timeout, [&] { return predicate(counters_); });
}

} // namespace ostrelsim
