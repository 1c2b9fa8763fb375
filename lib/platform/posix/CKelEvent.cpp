#include "CKelEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "KelClock.h"

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;

// Waits for either descriptor; `deadlineNs` 0 means no limit.
EKelWait PollTwo(CKelEvent& first, CKelEvent& second, uint64_t deadlineNs)
{
    if (!first.IsValid() || !second.IsValid())
        return EKelWait::Failed;
    for (;;) {
        if (first.TryReset())
            return EKelWait::First;
        if (&second != &first && second.TryReset())
            return EKelWait::Second;
        pollfd fds[2] = {{first.NativeHandle(), POLLIN, 0}, {second.NativeHandle(), POLLIN, 0}};
        timespec timeout{};
        timespec* limit = nullptr;
        if (deadlineNs != 0) {
            const uint64_t now = KelMonotonicNs();
            if (now >= deadlineNs)
                return EKelWait::Timeout;
            const uint64_t left = deadlineNs - now;
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000u);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000u);
            limit = &timeout;
        }
        const int ready = ::ppoll(fds, &second != &first ? 2 : 1, limit, nullptr);
        if (ready < 0 && errno != EINTR)
            return EKelWait::Failed;
    }
}

uint64_t DeadlineAfter(uint32_t timeoutMs)
{
    if (timeoutMs == KEL_WAIT_INFINITE)
        return 0;
    return KelMonotonicNs() + uint64_t{timeoutMs} * kNsPerMs;
}

}  // namespace

CKelEvent::~CKelEvent()
{
    Close();
}

bool CKelEvent::Create()
{
    Close();
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return m_fd >= 0;
}

void CKelEvent::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CKelEvent::Set()
{
    KelSignalCallerEvent(m_fd);
}

bool CKelEvent::TryReset()
{
    uint64_t value = 0;
    return m_fd >= 0 && ::read(m_fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

EKelWait CKelEvent::Wait(uint32_t timeoutMs)
{
    const uint64_t deadline = DeadlineAfter(timeoutMs);
    if (timeoutMs == 0)
        return TryReset() ? EKelWait::First : (IsValid() ? EKelWait::Timeout : EKelWait::Failed);
    return PollTwo(*this, *this, deadline);
}

EKelWait CKelEvent::WaitTwo(CKelEvent& first, CKelEvent& second, uint32_t timeoutMs)
{
    if (timeoutMs == 0) {
        if (first.TryReset())
            return EKelWait::First;
        return second.TryReset() ? EKelWait::Second : EKelWait::Timeout;
    }
    return PollTwo(first, second, DeadlineAfter(timeoutMs));
}

EKelWait CKelEvent::WaitTwoUntil(CKelEvent& first, CKelEvent& second, uint64_t deadlineNs)
{
    // A deadline of 0 lies in the past on the monotonic clock.
    return PollTwo(first, second, deadlineNs == 0 ? 1 : deadlineNs);
}

void KelSignalCallerEvent(intptr_t handle)
{
    if (handle < 0 || handle > INT32_MAX)
        return;
    const uint64_t one = 1;
    // A full counter or a closed descriptor loses the signal; there is nobody to tell.
    [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(handle), &one, sizeof one);
}
