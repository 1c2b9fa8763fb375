// Settings files that a reader must survive: a FIFO with no writer (opening it for reading
// waits for a writer), a FIFO fed without end, and files at the size limit that cost neither
// disk space nor time to make.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>

// A FIFO at a path of the test's, removed when the test ends.
class CKelTestFifo {
public:
    enum class EWriter { None, Endless };

    CKelTestFifo(std::string path, EWriter writer) : m_path(std::move(path))
    {
        if (::mkfifo(m_path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo " << m_path;
        }
        if (writer == EWriter::Endless) {
            StartWriter();
        }
    }
    ~CKelTestFifo()
    {
        StopWriter();
        ::unlink(m_path.c_str());
    }
    CKelTestFifo(const CKelTestFifo&) = delete;
    CKelTestFifo& operator=(const CKelTestFifo&) = delete;

    // Runs `call` and returns its result. A call still running after ten seconds is stuck on
    // the FIFO: it is set free (the endless writer stops, and a writer comes and goes, which
    // ends any open or read that waits on the FIFO) and the test fails.
    template <typename Call>
    auto Promptly(Call call)
    {
        auto result = std::async(std::launch::async, std::move(call));
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "still at the FIFO " << m_path << " after ten seconds";
            StopWriter();
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return result.get();
    }

private:
    void StartWriter()
    {
        // Open for reading and writing: that neither waits for a reader nor fails for want of one.
        m_writerFd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(m_writerFd, 0) << m_path;
        ASSERT_GE(m_stop, 0);
        m_writer = std::thread([this] {
            static const char zeros[4096] = {};
            pollfd fds[2] = {{m_writerFd, POLLOUT, 0}, {m_stop, POLLIN, 0}};
            while ((::poll(fds, 2, -1) >= 0 || errno == EINTR) && (fds[1].revents & POLLIN) == 0) {
                if ((fds[0].revents & POLLOUT) != 0 && ::write(m_writerFd, zeros, sizeof zeros) < 0 &&
                    errno != EAGAIN) {
                    break;
                }
            }
        });
    }

    void StopWriter()
    {
        if (m_writer.joinable()) {
            const std::uint64_t one = 1;
            EXPECT_EQ(::write(m_stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
            m_writer.join();
        }
        for (int* fd : {&m_writerFd, &m_stop}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    std::string m_path;
    int m_writerFd = -1;
    int m_stop = -1;
    std::thread m_writer;
};

// What a test puts at a settings file's path in place of a regular file.
enum class EKelSpecialFile { Directory, Device, FifoWithoutWriter, EndlessFifo };

// Puts it there for as long as the object lives (a directory or a link is left to the test's
// folder to remove), and runs calls that might block on it.
class CKelSpecialFile {
public:
    CKelSpecialFile(const std::string& path, EKelSpecialFile kind)
    {
        switch (kind) {
        case EKelSpecialFile::Directory:
            EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
            break;
        case EKelSpecialFile::Device:
            EXPECT_EQ(::symlink("/dev/null", path.c_str()), 0) << path;
            break;
        case EKelSpecialFile::FifoWithoutWriter:
            m_fifo.emplace(path, CKelTestFifo::EWriter::None);
            break;
        case EKelSpecialFile::EndlessFifo:
            m_fifo.emplace(path, CKelTestFifo::EWriter::Endless);
            break;
        }
    }

    // As CKelTestFifo::Promptly; a directory or a device cannot block a call.
    template <typename Call>
    auto Promptly(Call call)
    {
        return m_fifo ? m_fifo->Promptly(std::move(call)) : call();
    }

private:
    std::optional<CKelTestFifo> m_fifo;
};

// A file of `size` bytes: `head` at its start, `tail` at its end and NUL bytes between them,
// which the file system keeps as a hole.
inline void WriteSparseFile(const std::string& path, const std::string& head, std::uint64_t size,
                            const std::string& tail)
{
    ASSERT_GE(size, head.size() + tail.size());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    const auto tailOffset = static_cast<off_t>(size - tail.size());
    const bool written =
        ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
        ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::pwrite(fd, tail.data(), tail.size(), tailOffset) == static_cast<ssize_t>(tail.size());
    ::close(fd);
    ASSERT_TRUE(written) << path;
}
