#include "KelSecureEnvironment.h"

#include <cstdlib>

const char* KelGetSecureEnvironment(const char* name)
{
    // glibc's secure_getenv answers null in secure-execution mode (AT_SECURE).
    return name != nullptr ? ::secure_getenv(name) : nullptr;
}
