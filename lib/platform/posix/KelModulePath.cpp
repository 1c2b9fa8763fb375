#include "KelModulePath.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string KelGetModulePath()
{
    Dl_info info{};
    // Any function of this file lies in the library's own image.
    if (::dladdr(reinterpret_cast<const void*>(&KelGetModulePath), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return std::string();
    try {
        std::error_code error;
        // Linked into a program, the image is known only by the name the program was started
        // with, which may be relative to a directory left since; the system knows the file.
        const fs::path path = std::strcmp(info.dli_fname, program_invocation_name) == 0
                                  ? fs::read_symlink("/proc/self/exe", error)
                                  : fs::absolute(info.dli_fname, error);
        return error ? std::string() : path.string();
    } catch (const std::exception&) {
        return std::string();
    }
}
