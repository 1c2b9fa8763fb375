#include "CKelAppendFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

CKelAppendFile::~CKelAppendFile()
{
    Close();
}

bool CKelAppendFile::OpenFile(const char* path)
{
    Close();
    if (path == nullptr)
        return false;
    // O_NOCTTY: a terminal named as the target does not become the controlling terminal.
    m_fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    m_owned = m_fd >= 0;
    return m_fd >= 0;
}

void CKelAppendFile::OpenStandardError()
{
    Close();
    m_fd = STDERR_FILENO;
}

void CKelAppendFile::Close()
{
    if (m_owned)
        ::close(m_fd);
    m_fd = -1;
    m_owned = false;
}

bool CKelAppendFile::Write(const char* data, uint32_t length)
{
    while (length > 0 && m_fd >= 0) {
        const ssize_t written = ::write(m_fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<uint32_t>(written);
    }
    return length == 0;
}

void CKelAppendFile::KeepBrokenPipeFromEndingProcess()
{
    // Blocked on this thread alone: the signal stays pending here, the write reports EPIPE, and
    // the process's own handling of the signal is left as it was.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
}
