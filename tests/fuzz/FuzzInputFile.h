// A fuzz input as a file, for the readers that take a path: one private directory per process,
// in memory where the system has /dev/shm (a save syncs its file to the disk), and each input
// written whole over the one before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class FuzzInputFile {
public:
    explicit FuzzInputFile(const char* name)
    {
        char inMemory[] = "/dev/shm/kel-fuzz-XXXXXX";
        char onDisk[] = "/tmp/kel-fuzz-XXXXXX";
        const char* dir = mkdtemp(inMemory);
        if (dir == nullptr)
            dir = mkdtemp(onDisk);
        if (dir == nullptr)
            std::abort();
        m_dir = dir;
        m_path = m_dir + "/" + name;
    }
    ~FuzzInputFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;
    const std::string& Path() const { return m_path; }
    std::string Beside(const char* name) const { return m_dir + "/" + name; }

    void Write(const uint8_t* data, size_t size) const
    {
        std::FILE* file = std::fopen(m_path.c_str(), "wb");
        if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
            std::fclose(file) != 0)
            std::abort();
    }

private:
    std::string m_dir;
    std::string m_path;
};
