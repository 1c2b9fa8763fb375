// The calling thread's last error, as the system's setup and device functions leave it.
#pragma once

#include <cstdint>

uint32_t KelGetLastError();
void KelSetLastError(uint32_t code);
