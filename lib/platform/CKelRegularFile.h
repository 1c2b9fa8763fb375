// Reading a settings file whose path anybody may have put anything at. Only a regular file is
// opened: a FIFO at the path would block the reader (at library load, the process that loads
// the library) or feed it without end, and a directory or a device holds no settings. Opening
// never blocks. Reading stops once more than a size limit has come, so that a file that is huge
// or keeps growing costs neither unbounded time nor unbounded memory.
#pragma once

#include <cstddef>
#include <cstdint>

// How reading a file went.
enum class EKelFileRead {
    Read,       // opened, and read without fault as far as the reader went
    NotOpened,  // missing, not readable, or not a regular file
    TooLarge,   // more bytes than the limit: reading stopped, the file is not to be used
    Failed,     // a read error, or the reader could not keep what it read
};

class CKelRegularFile {
public:
    // 16 MiB, far above any real settings file.
    static constexpr std::uint64_t DefaultLimit = std::uint64_t{16} << 20;
    // What Get returns once there is nothing more to read.
    static constexpr int End = -1;

    explicit CKelRegularFile(std::uint64_t limit = DefaultLimit) noexcept : m_limit(limit) {}
    ~CKelRegularFile();
    CKelRegularFile(const CKelRegularFile&) = delete;
    CKelRegularFile& operator=(const CKelRegularFile&) = delete;

    // Opens `path` for reading if it names a regular file (a link is followed); false, and
    // State() NotOpened, for anything else. Closes a file opened before.
    bool Open(const char* path) noexcept;
    // Whether something other than a regular file is at `path` (a link is followed): what Open
    // refuses for its type rather than for its absence.
    static bool IsNotRegular(const char* path) noexcept;

    // The next byte (0 to 255), or End at the file's end, after a read error, or when the file
    // holds more than the limit (a file of exactly the limit reads whole).
    int Get() noexcept
    {
        return m_next != m_end ? static_cast<unsigned char>(*m_next++) : Refill();
    }

    EKelFileRead State() const noexcept { return m_state; }

private:
    int Refill() noexcept;
    // Ends reading in `state`; returns End.
    int Stop(EKelFileRead state) noexcept;
    void Close() noexcept;

    std::uint64_t m_limit;
    std::uint64_t m_total = 0;  // bytes read from the file so far; at most m_limit + 1
    int m_fd = -1;
    EKelFileRead m_state = EKelFileRead::NotOpened;
    const char* m_next = m_buffer;
    const char* m_end = m_buffer;
    char m_buffer[16384];
};
