// SIGINT and SIGTERM as events that kelctl waits for, instead of handlers that interrupt it.
//
// Both are blocked in every thread (the library's threads, started later, inherit the mask) and
// taken with sigtimedwait where kelctl waits anyway, so that a Ctrl-C always ends in the same
// orderly path: the measurement stopped, the device stopped and closed. SIGPIPE is ignored, so
// that a closed pipe on standard output shows as a failed write.
#pragma once

#include <chrono>

class CSignalWatch {
public:
    // Blocks the signals; call before the first device is opened.
    CSignalWatch();
    // Waits up to `period` for SIGINT or SIGTERM; true once one has arrived (then at once).
    bool Wait(std::chrono::milliseconds period);
    // True once SIGINT or SIGTERM has arrived; does not wait.
    bool Arrived() { return Wait(std::chrono::milliseconds(0)); }
    // "SIGINT" or "SIGTERM", empty while none has arrived.
    const char* Name() const;

private:
    int m_signal = 0;
};
