// Private profile (".ini") reading with the semantics of the Windows profile functions:
// section and key names match case-insensitively, white space (space, tab, CR, LF) around names
// and values is trimmed, a value in matching double or single quotes loses them; a missing
// file, section or key gives the default. The result is cut to size - 1 characters and always
// NUL-terminated (size > 0).
#pragma once

#include <cstdint>

// Returns the number of characters written, without the NUL.
uint32_t KelGetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                    char* buffer, uint32_t size, const char* fileName);

// ".\kel.ini" of the platform: "kel.ini" in the process's current directory.
const char* KelStartupIniPath();
