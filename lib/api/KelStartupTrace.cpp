/*
 * Turns the outcome of each settings file read at library load into one trace line, with refusals
 * at error level and the rest at info level. The configuration search is reported through the same
 * function, place by place.
 */
#include "KelStartupTrace.h"

#include "CKelCfgSearchPath.h"
#include "KelTrace.h"

namespace KelStartupTrace {

void SettingsFile(const char* what, const char* path, EKelFileRead read)
{
    // Returning here also spares the file type check below when not even errors are traced.
    if (!KelTraceOn(EKelTraceLevel::Error))
        return;
    if (read == EKelFileRead::TooLarge) {
        KEL_TRACE(EKelTraceLevel::Error, nullptr, "load: %s file %s refused: over its size limit",
                  what, path);
    } else if (read == EKelFileRead::NotOpened && CKelRegularFile::IsNotRegular(path)) {
        KEL_TRACE(EKelTraceLevel::Error, nullptr, "load: %s file %s refused: not a regular file",
                  what, path);
    } else {
        const char* outcome = read == EKelFileRead::Read        ? "read"
                              : read == EKelFileRead::NotOpened ? "missing or not readable"
                                                                : "could not be read";
        KEL_TRACE(EKelTraceLevel::Info, nullptr, "load: %s file %s %s", what, path, outcome);
    }
}

void ConfigSearch(const CKelCfgSearchPath& search, size_t loaded, EKelFileRead read)
{
    const auto& places = search.Places();
    // With loaded = 2, places 0 and 1 are reported as not opened and place 2 with the real
    // outcome; later places were not tried. An index past the end reports them all as not opened.
    for (size_t i = 0; i < places.size() && i <= loaded; ++i)
        SettingsFile("Kel.cfg", places[i].c_str(), i == loaded ? read : EKelFileRead::NotOpened);
}

}  // namespace KelStartupTrace
