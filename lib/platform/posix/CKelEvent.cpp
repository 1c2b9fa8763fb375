#include "CKelEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "KelClock.h"

namespace {

constexpr uint64_t kNoDeadline = UINT64_MAX;

uint64_t DeadlineAfter(uint32_t timeoutMs)
{
    return timeoutMs == KEL_WAIT_INFINITE ? kNoDeadline : KelMonotonicNs() + timeoutMs * kKelNsPerMs;
}

// The time left to a deadline for ppoll: none without a deadline, zero once it has passed (so a
// signal already pending is still taken).
const timespec* TimeLeft(uint64_t deadlineNs, timespec& left)
{
    if (deadlineNs == kNoDeadline)
        return nullptr;
    const uint64_t now = KelMonotonicNs();
    const uint64_t rest = now < deadlineNs ? deadlineNs - now : 0;
    left.tv_sec = static_cast<time_t>(rest / kKelNsPerSecond);
    left.tv_nsec = static_cast<long>(rest % kKelNsPerSecond);
    return &left;
}

// Waits until either event is signalled or the deadline passes. It polls first and reads only
// an event that is signalled, so a wake-up costs one poll and one read.
EKelWait WaitForEither(CKelEvent& first, CKelEvent& second, uint64_t deadlineNs)
{
    if (!first.IsValid() || !second.IsValid())
        return EKelWait::Failed;
    const bool two = &second != &first;
    for (;;) {
        timespec left{};
        pollfd fds[2] = {{first.NativeHandle(), POLLIN, 0}, {second.NativeHandle(), POLLIN, 0}};
        const int ready = ::ppoll(fds, two ? 2 : 1, TimeLeft(deadlineNs, left), nullptr);
        if (ready < 0 && errno != EINTR)
            return EKelWait::Failed;
        // A descriptor closed under the wait would report itself forever.
        if (((fds[0].revents | (two ? fds[1].revents : 0)) & (POLLERR | POLLNVAL)) != 0)
            return EKelWait::Failed;
        // Another waiter may have taken the signal that woke us: then wait again.
        if ((fds[0].revents & POLLIN) != 0 && first.TryReset())
            return EKelWait::First;
        if (two && (fds[1].revents & POLLIN) != 0 && second.TryReset())
            return EKelWait::Second;
        if (ready == 0 && deadlineNs != kNoDeadline && KelMonotonicNs() >= deadlineNs)
            return EKelWait::Timeout;
    }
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
    if (m_fd >= 0)
        KelSignalCallerEvent(m_fd);
}

bool CKelEvent::TryReset()
{
    // Reading an eventfd returns its whole count and sets it to zero: signals never pile up.
    uint64_t count = 0;
    return m_fd >= 0 && ::read(m_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

EKelWait CKelEvent::Wait(uint32_t timeoutMs)
{
    return WaitForEither(*this, *this, DeadlineAfter(timeoutMs));
}

EKelWait CKelEvent::WaitTwo(CKelEvent& first, CKelEvent& second, uint32_t timeoutMs)
{
    return WaitForEither(first, second, DeadlineAfter(timeoutMs));
}

EKelWait CKelEvent::WaitTwoUntil(CKelEvent& first, CKelEvent& second, uint64_t deadlineNs)
{
    return WaitForEither(first, second, deadlineNs);
}

void KelSignalCallerEvent(intptr_t handle)
{
    if (handle < 0 || handle > INT32_MAX)
        return;
    const uint64_t one = 1;
    // A full counter or a closed descriptor loses the signal; there is nobody to tell.
    [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(handle), &one, sizeof one);
}
