// --trace LEVEL[:FILE]: the library reads KEL_TRACE once, when it is loaded, before main runs. To
// trace kelctl's own library the variable is set and kelctl runs itself again, with the same
// arguments, from /proc/self/exe; the second run finds the variable as asked and goes on.
#pragma once

#include <string>

class CTraceSwitch {
public:
    // KEL_TRACE as it was when kelctl started (what the library read), or empty; taken at the
    // first call, which comes before Apply.
    static std::string InEffect();
    // When `level` differs from KEL_TRACE: sets it and replaces the process by a new run of
    // kelctl. Returns only when nothing needs doing, or with a reason when the new run could not
    // be started.
    static std::string Apply(const std::string& level, char** argv);
};
