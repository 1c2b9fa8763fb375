// Private profile (".ini") reading with the semantics of the Windows profile functions:
// section and key names match case-insensitively, white space (space, tab, CR, LF) around names
// and values is trimmed, a value in matching double or single quotes loses them; a missing
// file, section or key gives the default. The result is cut to size - 1 characters and always
// NUL-terminated (size > 0).
//
// Only a regular file is read (CKelRegularFile): anything else at the path counts as a missing
// file. The first match is the answer, so reading stops there; a file is read no further than
// its size limit (16 MiB), and a key found only beyond it gives the default, with the outcome
// TooLarge. A key found before the limit is the answer, as a reader of the whole file would
// find it too.
#pragma once

#include <cstdint>

#include "CKelRegularFile.h"

// Returns the number of characters written, without the NUL. *outcome, if asked for, tells how
// reading the file went.
uint32_t KelGetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                    char* buffer, uint32_t size, const char* fileName,
                                    EKelFileRead* outcome = nullptr);

// ".\kel.ini" of the platform: "kel.ini" in the process's current directory.
const char* KelStartupIniPath();
