// The version record of KelDll_Demo (see TFileVersionRecord.h), written into the program file at
// build time; the numbers come from demo/CMakeLists.txt.
#include <cstdint>

#include "TFileVersionRecord.h"

namespace {

struct VersionNote {
    uint32_t namesz;
    uint32_t descsz;
    uint32_t type;
    char name[8];
    uint32_t desc[4];
};
static_assert(sizeof TFileVersionRecord::cNoteOwner <= 8);

// Kept by the link although nothing refers to it: the program file is what carries it.
__attribute__((section(".note.KelDll.version"), used, aligned(4)))
const VersionNote kelDemoVersionNote = {
    sizeof TFileVersionRecord::cNoteOwner,
    16,
    TFileVersionRecord::cNoteType,
    {'K', 'e', 'l', 'D', 'l', 'l', '\0', '\0'},
    {TFileVersionRecord::cSignature, TFileVersionRecord::cStrucVersion,
     (uint32_t{KEL_DEMO_VERSION_MAJOR} << 16) | uint32_t{KEL_DEMO_VERSION_MINOR},
     (uint32_t{KEL_DEMO_VERSION_PATCH} << 16) | uint32_t{KEL_DEMO_VERSION_BUILD}},
};

} // namespace
