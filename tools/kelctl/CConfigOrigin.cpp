#include "CConfigOrigin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "KelDll.h"

namespace {

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> PlacesInOrder()
{
    const std::string library = CConfigOrigin::LibraryPath();
    const size_t slash = library.find_last_of('/');
    std::vector<std::string> places{
        (slash == std::string::npos ? std::string() : library.substr(0, slash + 1)) + "Kel.cfg"};
    if (IsSet(std::getenv("KEL_CONFIG")))
        places.emplace_back(std::getenv("KEL_CONFIG"));
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (IsSet(xdg) && xdg[0] == '/')
        places.push_back(std::string(xdg) + "/KelDll/Kel.cfg");
    else if (IsSet(std::getenv("HOME")))
        places.push_back(std::string(std::getenv("HOME")) + "/.config/KelDll/Kel.cfg");
    places.emplace_back("/etc/KelDll/Kel.cfg");
    return places;
}

} // namespace

std::string CConfigOrigin::LibraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KEL_GetVersion), &info) == 0 || info.dli_fname == nullptr)
        return "libKelDll.so";
    return info.dli_fname;
}

std::string CConfigOrigin::FileReadAtLoad()
{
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
