// Where the library looks for its configuration file at load, first to last:
//   1. "Kel.cfg" in the folder of the library's own file (as a library beside its program has it);
//   2. the file that the environment variable KEL_CONFIG names;
//   3. "$XDG_CONFIG_HOME/KelDll/Kel.cfg", by default "$HOME/.config/KelDll/Kel.cfg";
//   4. "/etc/KelDll/Kel.cfg".
// An installed library's folder is not the user's to write, so the later places let a user or
// the machine's administrator configure it. A variable that is unset or empty names no place; an
// XDG_CONFIG_HOME that is not an absolute path is passed over for the default, as the XDG base
// directories rule it.
//
// Header-only and standard library only: kelctl, which reaches the library through its
// interface alone, names the same places from the same rule.
#pragma once

#include <string>
#include <vector>

// The environment variables the search reads; null for one that is unset.
struct SKelCfgEnvironment {
    const char* kelConfig = nullptr;
    const char* xdgConfigHome = nullptr;
    const char* home = nullptr;
};

inline constexpr const char* kKelSystemCfgFile = "/etc/KelDll/Kel.cfg";

// The places in the order they are tried; `modulePath` is the library's own file. May throw
// std::bad_alloc.
inline std::vector<std::string> KelCfgPlaces(const std::string& modulePath,
                                             const SKelCfgEnvironment& environment)
{
    const auto isSet = [](const char* value) { return value != nullptr && value[0] != '\0'; };
    const size_t slash = modulePath.find_last_of('/');
    std::vector<std::string> places{
        (slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1)) +
        "Kel.cfg"};
    if (isSet(environment.kelConfig))
        places.emplace_back(environment.kelConfig);
    if (isSet(environment.xdgConfigHome) && environment.xdgConfigHome[0] == '/')
        places.push_back(std::string(environment.xdgConfigHome) + "/KelDll/Kel.cfg");
    else if (isSet(environment.home))
        places.push_back(std::string(environment.home) + "/.config/KelDll/Kel.cfg");
    places.emplace_back(kKelSystemCfgFile);
    return places;
}
