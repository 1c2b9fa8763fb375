// Where the library took its configuration from at load, before kelctl's main ran: the first of
// "Kel.cfg" beside libKelDll.so, the file named by KEL_CONFIG, $XDG_CONFIG_HOME/KelDll/Kel.cfg
// (default ~/.config/KelDll/Kel.cfg) and /etc/KelDll/Kel.cfg that exists (or has the backup copy
// "<file>.KOLVE" that a load prefers).
#pragma once

#include <string>

class CConfigOrigin {
public:
    // The path of the loaded libKelDll.so.
    static std::string LibraryPath();
    // The file read at load, empty when none of the places holds one.
    static std::string FileReadAtLoad();
    // The places in the order the library tries them, one per line, for --help.
    static std::string Places();
};
