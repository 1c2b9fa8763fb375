#include "KelOsVersion.h"

// The version numbers of the system the library was written for have no meaning on Linux (and
// the kernel's own could read 5.1). The stand-in reports 10.0, a version without the old
// system's limits, so the USB reader keeps its full set of reads outstanding.
SKelOsVersion KelGetOsVersion()
{
    return SKelOsVersion{10, 0};
}
