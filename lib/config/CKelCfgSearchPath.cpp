/*
 * Loads the store from the first place whose file opens, even if reading it then fails.
 */
#include "CKelCfgSearchPath.h"

#include "CKelCfg.h"
#include "KelSecureEnvironment.h"

SKelCfgEnvironment KelProcessCfgEnvironment()
{
    return {KelGetSecureEnvironment("KEL_CONFIG"), KelGetSecureEnvironment("XDG_CONFIG_HOME"),
            KelGetSecureEnvironment("HOME")};
}

EKelFileRead CKelCfgSearchPath::LoadFirst(CKelCfg& cfg, size_t* place) const noexcept
{
    EKelFileRead outcome = EKelFileRead::NotOpened;
    size_t index = 0;
    for (; index < m_places.size() && outcome == EKelFileRead::NotOpened; ++index)
        cfg.Load(m_places[index].c_str(), &outcome);
    // The loop steps on once more after the hit, so a file opened at place 0 leaves index 1.
    if (place != nullptr)
        *place = outcome == EKelFileRead::NotOpened ? m_places.size() : index - 1;
    return outcome;
}
