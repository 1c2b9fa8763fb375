// Where the library looks for its configuration file at load, first to last:
//   1. "Kel.cfg" in the folder of the library's own file (as a library beside its program has it);
//   2. the file that the environment variable KEL_CONFIG names;
//   3. "$XDG_CONFIG_HOME/KelDll/Kel.cfg", by default "$HOME/.config/KelDll/Kel.cfg";
//   4. "/etc/KelDll/Kel.cfg".
// An installed library's folder is not the user's to write, so the later places let a user or
// the machine's administrator configure it. The first file that opens is the one loaded (a backup
// copy of a save counts, as it does for every load); later places are not looked at, whatever
// comes of the load. A variable that is unset or empty names no place; an XDG_CONFIG_HOME that is
// not an absolute path is passed over for the default, as the XDG base directories rule it.
#pragma once

#include <string>
#include <vector>

#include "CKelRegularFile.h"

class CKelCfg;

// The environment variables the search reads; null for one that is unset.
struct SKelCfgEnvironment {
    const char* kelConfig = nullptr;
    const char* xdgConfigHome = nullptr;
    const char* home = nullptr;

    // This process's environment.
    static SKelCfgEnvironment OfProcess();
};

class CKelCfgSearchPath {
public:
    static constexpr const char* SystemFile = "/etc/KelDll/Kel.cfg";

    // `modulePath` is the library's own file. May throw std::bad_alloc.
    CKelCfgSearchPath(const std::string& modulePath, const SKelCfgEnvironment& environment);

    // The places in the order they are tried.
    const std::vector<std::string>& Places() const { return m_places; }

    // Loads the first place whose file opens into `cfg` and tells how reading it went (NotOpened
    // when none opened, the store then unchanged). *place, if asked for, is that place's index
    // in Places(), or Places().size() when none opened.
    EKelFileRead LoadFirst(CKelCfg& cfg, size_t* place = nullptr) const noexcept;

private:
    void AddUserPlace(const SKelCfgEnvironment& environment);

    std::vector<std::string> m_places;
};
