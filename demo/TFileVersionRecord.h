// The version record that the build embeds in the demo's program file, and its reader.
//
// Linux programs carry no version resource. The build writes the record as an ELF note (section
// ".note.KelDll.version", owner "KelDll", type 1) whose descriptor mirrors the start of the Windows
// fixed file-version record: signature 0xFEEF04BD, structure version, then the most and the least
// significant 32 bits of the file version (major.minor, release.build, 16 bits each).
#pragma once

#include <cstdint>
#include <string>

class TFileVersionRecord {
public:
    static constexpr uint32_t cSignature = 0xFEEF04BDu;
    static constexpr uint32_t cStrucVersion = 0x00010000u;
    static constexpr uint32_t cNoteType = 1;
    static constexpr char cNoteOwner[] = "KelDll";

    // Reads the record of the ELF file at path. False with an errno value when the file cannot be
    // read (its open or read error), is not a 64-bit ELF file of this machine (ENOEXEC), or holds
    // no such record (ENODATA).
    static bool Read(const std::string& path, TFileVersionRecord& record, int& error);

    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
};
