/*
 * Finds the embedded version record by walking the section headers of a 64-bit little-endian ELF
 * file and scanning its note sections. Read checks the ELF header, loads one note section at a
 * time through FileReader and hands the bytes to FindInNotes, which fills the record on a match.
 * Failures travel as errno values and are copied right after the failing call.
 */
#include "TFileVersionRecord.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Owns the descriptor from open to destruction; it cannot be copied, since two owners would close
// it twice.
class FileReader {
public:
    explicit FileReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileReader()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    // Exactly size bytes at offset; errno tells why not (ENODATA for a short file).
    bool ReadAt(uint64_t offset, void* buffer, size_t size) const
    {
        auto* bytes = static_cast<char*>(buffer);
        size_t done = 0;
        // pread may deliver less than asked: when 60 of 100 bytes arrive, the next turn asks for
        // 40 at offset + 60.
        while (done < size) {
            const ssize_t n = pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0) {
                errno = ENODATA;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

uint32_t Align4(uint32_t n) { return (n + 3u) & ~3u; }

// Looks for the record in one note section's bytes.
bool FindInNotes(const std::vector<unsigned char>& notes, TFileVersionRecord& record)
{
    size_t at = 0;
    // at never passes notes.size(), so this unsigned subtraction cannot wrap.
    while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr header;
        std::memcpy(&header, notes.data() + at, sizeof header);
        at += sizeof header;
        const uint64_t nameRoom = Align4(header.n_namesz);
        const uint64_t descRoom = Align4(header.n_descsz);
        // The raw sizes are limited as well because Align4 wraps near the top of uint32_t:
        // 0xFFFFFFFF would round to 0 and pass the room test.
        if (header.n_namesz > 0xFFFF || header.n_descsz > 0xFFFF || nameRoom + descRoom > notes.size() - at)
            return false;
        const char* name = reinterpret_cast<const char*>(notes.data() + at);
        const unsigned char* desc = notes.data() + at + nameRoom;
        // The owner's size counts its terminating zero: 7 bytes for "KelDll", which fill 8 in the
        // note.
        if (header.n_type == TFileVersionRecord::cNoteType &&
            header.n_namesz == sizeof TFileVersionRecord::cNoteOwner &&
            std::memcmp(name, TFileVersionRecord::cNoteOwner, sizeof TFileVersionRecord::cNoteOwner) == 0 &&
            header.n_descsz >= 16) {
            uint32_t words[4];
            std::memcpy(words, desc, sizeof words);
            if (words[0] == TFileVersionRecord::cSignature) {
                record.dwFileVersionMS = words[2];
                record.dwFileVersionLS = words[3];
                return true;
            }
        }
        at += nameRoom + descRoom;
    }
    return false;
}

} // namespace

bool TFileVersionRecord::Read(const std::string& path, TFileVersionRecord& record, int& error)
{
    FileReader file(path);
    if (!file.IsOpen()) {
        error = errno;
        return false;
    }
    Elf64_Ehdr elf;
    if (!file.ReadAt(0, &elf, sizeof elf)) {
        // A file shorter than an ELF header is reported as not being ELF, rather than as one
        // without a record.
        error = errno == ENODATA ? ENOEXEC : errno;
        return false;
    }
    if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64 ||
        elf.e_ident[EI_DATA] != ELFDATA2LSB || elf.e_shentsize != sizeof(Elf64_Shdr)) {
        error = ENOEXEC;
        return false;
    }
    for (uint32_t i = 0; i < elf.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!file.ReadAt(elf.e_shoff + uint64_t{i} * sizeof section, &section, sizeof section)) {
            error = errno;
            return false;
        }
        // The record is small; a note section of more than 64 KiB is someone else's.
        if (section.sh_type != SHT_NOTE || section.sh_size > 65536)
            continue;
        std::vector<unsigned char> notes(section.sh_size);
        if (!file.ReadAt(section.sh_offset, notes.data(), notes.size())) {
            error = errno;
            return false;
        }
        if (FindInNotes(notes, record))
            return true;
    }
    error = ENODATA;
    return false;
}
