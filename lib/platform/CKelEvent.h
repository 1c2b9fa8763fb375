// Auto-reset event: signalled by Set, reset by the one wait that it ends.
// Built on a non-blocking eventfd so that it can be polled beside a socket.
#pragma once

#include <cstdint>

constexpr uint32_t KEL_WAIT_INFINITE = 0xFFFFFFFFu;

enum class EKelWait { First, Second, Timeout, Failed };

class CKelEvent {
public:
    CKelEvent() = default;
    ~CKelEvent();
    CKelEvent(const CKelEvent&) = delete;
    CKelEvent& operator=(const CKelEvent&) = delete;

    // Creates the event, not signalled; closes an earlier one first. False if none can be had.
    bool Create();
    void Close();
    bool IsValid() const { return m_fd >= 0; }

    void Set();

    // Waits up to timeoutMs (KEL_WAIT_INFINITE: no limit). First when signalled, and then reset.
    EKelWait Wait(uint32_t timeoutMs);
    // Waits on two events; when both are signalled the first wins and only it is reset.
    static EKelWait WaitTwo(CKelEvent& first, CKelEvent& second, uint32_t timeoutMs);
    // As WaitTwo, but until an absolute monotonic deadline in nanoseconds (KelMonotonicNs),
    // with the precision of the system's fine-grained timers.
    static EKelWait WaitTwoUntil(CKelEvent& first, CKelEvent& second, uint64_t deadlineNs);
    // Waits on this event alone until an absolute monotonic deadline in nanoseconds.
    EKelWait WaitUntil(uint64_t deadlineNs) { return WaitTwoUntil(*this, *this, deadlineNs); }

    // The pollable descriptor, for waiting on a socket and the event together.
    int NativeHandle() const { return m_fd; }
    // Takes the signal if one is pending (after a poll reported the descriptor readable).
    bool TryReset();

private:
    int m_fd = -1;
};

// Signals an event handle handed in by a caller (an eventfd carried in a pointer-sized value).
// The descriptor is neither read nor closed.
void KelSignalCallerEvent(intptr_t handle);
