#include "CKelRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A descriptor for reading `path` if it is a regular file, or -1.
int OpenRegular(const char* path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer; O_NOCTTY keeps a terminal at the
    // path from becoming the process's controlling terminal.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    const int flags = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CKelRegularFile::~CKelRegularFile()
{
    Close();
}

bool CKelRegularFile::Open(const char* path) noexcept
{
    Close();
    m_total = 0;
    m_next = m_end = m_buffer;
    m_fd = path != nullptr ? OpenRegular(path) : -1;
    m_state = m_fd >= 0 ? EKelFileRead::Read : EKelFileRead::NotOpened;
    return m_fd >= 0;
}

bool CKelRegularFile::IsNotRegular(const char* path) noexcept
{
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

int CKelRegularFile::Refill() noexcept
{
    if (m_fd < 0) {
        return End;
    }
    // One byte beyond the limit is asked for: a file of exactly the limit then reads whole, and
    // one byte more shows that the file is too large. m_total never exceeds m_limit here.
    const std::uint64_t room = m_limit - m_total;
    const std::size_t wanted =
        room < sizeof m_buffer ? static_cast<std::size_t>(room) + 1 : sizeof m_buffer;
    ssize_t got = 0;
    do {
        got = ::read(m_fd, m_buffer, wanted);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return Stop(got == 0 ? EKelFileRead::Read : EKelFileRead::Failed);
    }
    m_total += static_cast<std::uint64_t>(got);
    if (m_total > m_limit) {
        return Stop(EKelFileRead::TooLarge);
    }
    m_next = m_buffer;
    m_end = m_buffer + got;
    return static_cast<unsigned char>(*m_next++);
}

int CKelRegularFile::Stop(EKelFileRead state) noexcept
{
    m_state = state;
    Close();
    return End;
}

void CKelRegularFile::Close() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
