// The configuration search at library load over the places of KelCfgPlaces.h: the first file
// that opens is the one loaded (a backup copy of a save counts, as it does for every load); later
// places are not looked at, whatever comes of the load.
#pragma once

#include <string>
#include <vector>

#include "CKelRegularFile.h"
#include "KelCfgPlaces.h"

class CKelCfg;

// This process's environment for the search (none in a set-user-id or set-group-id program).
SKelCfgEnvironment KelProcessCfgEnvironment();

class CKelCfgSearchPath {
public:
    static constexpr const char* SystemFile = kKelSystemCfgFile;

    // `modulePath` is the library's own file. May throw std::bad_alloc.
    CKelCfgSearchPath(const std::string& modulePath, const SKelCfgEnvironment& environment)
        : m_places(KelCfgPlaces(modulePath, environment))
    {
    }

    // The places in the order they are tried.
    const std::vector<std::string>& Places() const { return m_places; }

    // Loads the first place whose file opens into `cfg` and tells how reading it went (NotOpened
    // when none opened, the store then unchanged). *place, if asked for, is that place's index
    // in Places(), or Places().size() when none opened.
    EKelFileRead LoadFirst(CKelCfg& cfg, size_t* place = nullptr) const noexcept;

private:
    std::vector<std::string> m_places;
};
