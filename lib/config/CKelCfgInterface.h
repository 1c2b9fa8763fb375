// The exported configuration functions' behaviour on a store, with the interface's statuses.
// Parameter names are those of the exported functions. Nothing here throws.
//
// Where the statuses are a choice of this library:
// - GetSectionName / GetKeyName with a null Buffer and an Index that names something:
//   KEL_STATUS_INVALID_PARAMS; nothing is written and RequiredSize stays 0. (An Index past the
//   end still reports KEL_STATUS_NO_MORE_DATA, so a listing loop ends the same way.)
// - DeleteSection / DeleteKey with a null name: KEL_STATUS_FAILED, as for a missing one.
// - GetDwordValue with a null Value pointer: KEL_STATUS_FAILED, the one failure status of that
//   function; nothing is written.
// - SetStringValue / SetDwordValue when memory runs out: KEL_STATUS_FAILED, store unchanged.
// - SetStringValue / SetDwordValue refuse with KEL_STATUS_INVALID_PARAMS, store unchanged, what
//   a save would write as lines that a load reads back otherwise:
//   - a section name holding "]", CR or LF, or made of blanks (space, tab) alone;
//   - a key name holding "=", CR or LF, or whose first non-blank character is "[" (the line
//     would read as a header) or ";" (it would read as a comment);
//   - a value holding CR or LF;
//   - a header "[" name "]" or an entry line name "=" value longer than the 2007 characters
//     that a load reads of a line (its line end not counted).
//   A number is checked as the text it is written as.
//   Accepted as the file format has it: leading and trailing blanks of names and values are
//   written as they are and come back trimmed; an empty section or key name (or a key name of
//   blanks) is held in memory, but its entries do not come back from the file.
#pragma once

#include <cstdint>

#include "CKelCfg.h"
#include "KelDll.h"

class CKelCfgInterface {
public:
    static KEL_STATUS GetSectionName(const CKelCfg& cfg, uint32_t Index, uint32_t BufferSize,
                                     char* Buffer, uint32_t* RequiredSize);
    static KEL_STATUS GetKeyName(const CKelCfg& cfg, const char* SectionName, uint32_t Index,
                                 uint32_t BufferSize, char* Buffer, uint32_t* RequiredSize);
    static KEL_STATUS DeleteSection(CKelCfg& cfg, const char* SectionName);
    static KEL_STATUS DeleteKey(CKelCfg& cfg, const char* SectionName, const char* KeyName);
    static KEL_STATUS SetStringValue(CKelCfg& cfg, const char* SectionName, const char* KeyName,
                                     const char* Value);
    static KEL_STATUS GetStringValue(const CKelCfg& cfg, const char* SectionName,
                                     const char* KeyName, uint32_t BufferSize, char* Buffer);
    static KEL_STATUS SetDwordValue(CKelCfg& cfg, const char* SectionName, const char* KeyName,
                                    uint32_t Value);
    static KEL_STATUS GetDwordValue(const CKelCfg& cfg, const char* SectionName,
                                    const char* KeyName, uint32_t* Value);
    // The exported function passes "Kel.cfg", which names the file in the current directory.
    static KEL_STATUS SaveCfg(const CKelCfg& cfg, const char* fileName);
};
