/*
 * Wakes a polling loop through an eventfd, whose counter gathers signals until one read clears
 * them all.
 */
#include "WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "SocketAddress.h"

namespace ostrelsim {

WakeEvent::~WakeEvent() { Close(); }

void WakeEvent::Open()
{
    Close();
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0)
        ThrowErrno("eventfd");
}

void WakeEvent::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void WakeEvent::Signal() const
{
    const uint64_t one = 1;
    // On a closed event fd_ is -1, and the write fails without effect.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Consume() const
{
    uint64_t value = 0;
    // Returns at once even when nothing was signalled.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
}

} // namespace ostrelsim
