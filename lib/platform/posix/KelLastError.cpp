#include "KelLastError.h"

#include <cerrno>

// errno is the one per-thread error slot that every shared object of the process shares.
uint32_t KelGetLastError()
{
    return static_cast<uint32_t>(errno);
}

void KelSetLastError(uint32_t code)
{
    errno = static_cast<int>(code);
}
