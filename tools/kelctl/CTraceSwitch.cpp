#include "CTraceSwitch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string CTraceSwitch::InEffect()
{
    // Taken once, at the first call before Apply, so that it tells what the library found.
    static const std::string atStart = std::getenv("KEL_TRACE") != nullptr ? std::getenv("KEL_TRACE") : "";
    return atStart;
}

std::string CTraceSwitch::Apply(const std::string& level, char** argv)
{
    if (level.empty() || level == InEffect())
        return {};
    if (setenv("KEL_TRACE", level.c_str(), 1) != 0)
        return std::string("cannot set KEL_TRACE: ") + std::strerror(errno);
    execv("/proc/self/exe", argv);
    return std::string("cannot run /proc/self/exe again: ") + std::strerror(errno);
}
