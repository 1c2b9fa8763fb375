/*
 * Runs a derived class's body on one std::thread and ends it through a stop flag, a wake call and
 * a join.
 */
#include "CThreadBase.h"

#include <system_error>

bool CThreadBase::Start()
{
    if (m_thread.joinable())
        return false;
    // Cleared before the thread exists, so a restarted body does not see the flag raised by the
    // last Stop.
    m_stop.store(false, std::memory_order_release);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CThreadBase::Stop()
{
    if (!m_thread.joinable())
        return true;
    m_stop.store(true, std::memory_order_release);
    Wake();
    try {
        m_thread.join();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
