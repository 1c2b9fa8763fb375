// Load and unload hooks of the shared library.
#include "CKelProcess.h"

namespace {

__attribute__((constructor)) void KelOnLoad()
{
    // A constructor cannot refuse the load on this platform; without its own path the library
    // runs with an empty configuration, so that the links find no devices.
    KelLibraryLoad();
}

__attribute__((destructor)) void KelOnUnload()
{
    KelLibraryUnload();
}

}  // namespace
