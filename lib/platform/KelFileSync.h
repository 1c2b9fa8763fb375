// Making a freshly written file durable before an older copy of it is given up.
#pragma once

#include <cstdio>

// Flushes the stream and has the system write the file's data to the disk. False on any error;
// the stream stays open either way.
bool KelFlushFileToDisk(std::FILE* file);

// Has the system write the directory that holds `path` to the disk, so that a name just created
// or renamed in it survives a power cut. False if that cannot be done; not every file system
// can sync a directory.
bool KelSyncDirectoryOf(const char* path);
