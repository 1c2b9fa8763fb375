#include "CKelCfgSearchPath.h"


#include "CKelCfg.h"
#include "KelSecureEnvironment.h"

namespace {

bool IsSet(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

}  // namespace

SKelCfgEnvironment SKelCfgEnvironment::OfProcess()
{
    return {KelGetSecureEnvironment("KEL_CONFIG"), KelGetSecureEnvironment("XDG_CONFIG_HOME"),
            KelGetSecureEnvironment("HOME")};
}

CKelCfgSearchPath::CKelCfgSearchPath(const std::string& modulePath,
                                     const SKelCfgEnvironment& environment)
{
    const size_t slash = modulePath.find_last_of('/');
    m_places.push_back(
        (slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1)) +
        "Kel.cfg");
    if (IsSet(environment.kelConfig))
        m_places.emplace_back(environment.kelConfig);
    AddUserPlace(environment);
    m_places.emplace_back(SystemFile);
}

void CKelCfgSearchPath::AddUserPlace(const SKelCfgEnvironment& environment)
{
    std::string base;
    if (IsSet(environment.xdgConfigHome) && environment.xdgConfigHome[0] == '/')
        base = environment.xdgConfigHome;
    else if (IsSet(environment.home))
        base = std::string(environment.home) + "/.config";
    else
        return;
    m_places.push_back(base + "/KelDll/Kel.cfg");
}

EKelFileRead CKelCfgSearchPath::LoadFirst(CKelCfg& cfg, size_t* place) const noexcept
{
    EKelFileRead outcome = EKelFileRead::NotOpened;
    size_t index = 0;
    for (; index < m_places.size() && outcome == EKelFileRead::NotOpened; ++index)
        cfg.Load(m_places[index].c_str(), &outcome);
    if (place != nullptr)
        *place = outcome == EKelFileRead::NotOpened ? m_places.size() : index - 1;
    return outcome;
}
