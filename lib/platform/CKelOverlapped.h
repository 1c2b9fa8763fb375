// Completion record of one overlapped device transfer or request: the driver marks it pending
// when it accepts the transfer and completes it with a status and a byte count, then signals
// its event. The event is pollable (CKelEvent), so a completion can be waited for together
// with other events; the pending state, not the event, tells whether the transfer has ended.
#pragma once

#include <cstdint>
#include <mutex>

#include "CKelEvent.h"

class CKelOverlapped {
public:
    // Creates the event; IsValid tells whether that worked.
    CKelOverlapped();
    CKelOverlapped(const CKelOverlapped&) = delete;
    CKelOverlapped& operator=(const CKelOverlapped&) = delete;

    bool IsValid() const { return m_event.IsValid(); }
    CKelEvent& Event() { return m_event; }

    // Driver side: accepted (a signal left over from an earlier transfer is taken away), and
    // ended.
    void Begin();
    void Complete(uint32_t status, uint32_t transferred);

    // False only once the completion has ended entirely, its signal included: the record may
    // then be reused or destroyed.
    bool IsPending() const;
    uint32_t Status() const { return m_status; }
    uint32_t Transferred() const { return m_transferred; }
    // Waits without a limit until the transfer has ended.
    void WaitDone();

private:
    CKelEvent m_event;
    // Held by Complete to its end, so no reader sees the end before the signal is out.
    mutable std::mutex m_lock;
    bool m_pending = false;
    uint32_t m_status = 0;
    uint32_t m_transferred = 0;
};
