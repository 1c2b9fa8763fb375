#include "KelModulePath.h"

#include <dlfcn.h>

std::string KelGetModulePath()
{
    Dl_info info{};
    // Any function of this file lies in the library's own image.
    if (::dladdr(reinterpret_cast<const void*>(&KelGetModulePath), &info) == 0 ||
        info.dli_fname == nullptr)
        return std::string();
    return info.dli_fname;
}
