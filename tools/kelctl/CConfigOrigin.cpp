/*
 * Finds the configuration file by walking the library's list of places again. Nothing is cached,
 * so an answer reflects the environment and the files at the time of the call.
 */
#include "CConfigOrigin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "KelCfgPlaces.h"
#include "KelDll.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The library's own rule, over the environment as the library reads it (secure_getenv: none in
// a set-user-id or set-group-id program).
std::vector<std::string> PlacesInOrder()
{
    return KelCfgPlaces(CConfigOrigin::LibraryPath(),
                        {secure_getenv("KEL_CONFIG"), secure_getenv("XDG_CONFIG_HOME"),
                         secure_getenv("HOME")});
}

} // namespace

std::string CConfigOrigin::LibraryPath()
{
    Dl_info info{};
    // dladdr names the object that holds an address, so one library function is enough; it returns
    // 0 on failure.
    if (dladdr(reinterpret_cast<void*>(&KEL_GetVersion), &info) == 0 || info.dli_fname == nullptr)
        return "libKelDll.so";
    return info.dli_fname;
}

std::string CConfigOrigin::FileReadAtLoad()
{
    // A place also counts when just its backup exists; the name returned is still the one without
    // ".KOLVE".
    for (const std::string& place : PlacesInOrder())
        if (Exists(place + ".KOLVE") || Exists(place))
            return place;
    return {};
}

std::string CConfigOrigin::Places()
{
    std::string text;
    for (const std::string& place : PlacesInOrder())
        text += "  " + place + "\n";
    return text;
}
