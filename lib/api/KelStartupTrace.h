// What library load tells the trace about the settings files it reads: at info level each
// file's path and how reading it went, at error level a file refused for its type or its size.
#pragma once

#include <cstddef>

#include "CKelRegularFile.h"

class CKelCfgSearchPath;

namespace KelStartupTrace {

// `what` names the file's role ("kel.ini", "registry", "Kel.cfg").
void SettingsFile(const char* what, const char* path, EKelFileRead read);
// Each place of the configuration search that was tried: those before `loaded` did not open.
void ConfigSearch(const CKelCfgSearchPath& search, size_t loaded, EKelFileRead read);

}  // namespace KelStartupTrace
