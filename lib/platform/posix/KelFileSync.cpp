/*
 * Forces a file's contents, and separately the directory entry that names it, out to disk, so that
 * a finished save can survive a power loss.
 */
#include "KelFileSync.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

bool KelFlushFileToDisk(std::FILE* file)
{
    // The stdio buffer must reach the kernel first, as fsync knows nothing of bytes still held in
    // it.
    if (std::fflush(file) != 0) {
        return false;
    }
    const int fd = fileno(file);
    return fd >= 0 && fsync(fd) == 0;
}

bool KelSyncDirectoryOf(const char* path)
{
    // No allocation: this runs on the way out of a save that must not throw.
    char directory[PATH_MAX] = ".";
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr) {
        // "dir/f" gives "dir", "/f" keeps its slash and gives "/", and a bare "f" stays with ".".
        const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
        if (length >= sizeof directory) {
            return false;
        }
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}
