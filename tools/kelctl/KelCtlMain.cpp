// kelctl: the Ostrel measuring systems from a terminal. See `kelctl --help`.
#include <cstdio>

#include "CKelCtlApp.h"
#include "CSignalWatch.h"
#include "CTraceSwitch.h"

int main(int argc, char** argv)
{
    CKelCtlApp app;
    const int parsed = app.Parse(argc, argv);
    if (parsed >= 0)
        return parsed;
    const std::string reason = CTraceSwitch::Apply(app.Options().trace, argv);
    if (!reason.empty()) {
        std::fprintf(stderr, "kelctl: --trace %s: %s\n", app.Options().trace.c_str(), reason.c_str());
        return 1;
    }
    CSignalWatch signals;
    return app.Run(signals);
}
