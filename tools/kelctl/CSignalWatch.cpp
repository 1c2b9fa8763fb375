/*
 * Keeps the stop signals pending until Wait collects one, and remembers it in m_signal for later
 * calls and for Name.
 */
#include "CSignalWatch.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

CSignalWatch::CSignalWatch()
{
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool CSignalWatch::Wait(std::chrono::milliseconds period)
{
    // Taking a signal removes it from the pending set, so without this a later call would wait for
    // a second one.
    if (m_signal != 0)
        return true;
    const sigset_t set = StopSignals();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
    // Splits the period: 1250 ms becomes 1 s and 250000000 ns.
    const timespec limit{static_cast<time_t>(seconds.count()),
                         static_cast<long>((period - seconds).count() * 1000000)};
    int taken = -1;
    // Another signal's handler can interrupt the wait, which then starts again with the full
    // period; a timeout ends the loop.
    do
        taken = sigtimedwait(&set, nullptr, &limit);
    while (taken < 0 && errno == EINTR);
    if (taken > 0)
        m_signal = taken;
    return m_signal != 0;
}

const char* CSignalWatch::Name() const
{
    switch (m_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "";
    }
}
