/*
 * Starts kelctl with its output redirected to descriptors this process reads, collects the text
 * and reaps the child. The constructor spawns it, ReadSome moves whatever has arrived into
 * m_result, and both ReadOutputUntil and Finish are loops around ReadSome with a deadline. A
 * descriptor of -1 marks a stream that has ended, and an m_pid of -1 a child that has been waited
 * for. Finish therefore comes last, after any ReadOutputUntil or Signal.
 */
#include "CKelCtlProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "KelChildArguments.h"

namespace {

void Check(int result, const char* what)
{
    // Serves two conventions: openpty and pipe2 return -1 and set errno, while posix_spawn returns
    // the error number itself.
    if (result != 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(result < 0 ? errno : result));
}

} // namespace

CKelCtlProcess::CKelCtlProcess(const std::vector<std::string>& arguments, const std::string& directory,
                               bool pseudoTerminal)
{
    std::vector<std::string> argv{KELCTL_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Without the variables that would steer the library away from the test's own configuration
    // and trace settings.
    std::vector<std::string> env = KelChildEnvironment({"KEL_TRACE", "KEL_CONFIG"});
    std::vector<char*> argp = KelChildPointers(argv);
    std::vector<char*> envp = KelChildPointers(env);

    int outPipe[2];
    // Stays -1 on a pseudo-terminal, so that m_err counts as ended from the start and all text
    // goes to m_result.out.
    int errPipe[2] = {-1, -1};
    if (pseudoTerminal) {
        Check(openpty(&outPipe[0], &outPipe[1], nullptr, nullptr, nullptr), "openpty");
    } else {
        Check(pipe2(outPipe, O_CLOEXEC), "pipe");
        Check(pipe2(errPipe, O_CLOEXEC), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pseudoTerminal ? outPipe[1] : errPipe[1], STDERR_FILENO);
    // The pipes close on exec by themselves, but openpty sets no such flag, so the child has to
    // drop the reading side explicitly.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    const int spawned = posix_spawn(&m_pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing ends: while one is open, the reads would never see the
    // end of the stream after the child has exited.
    close(outPipe[1]);
    if (errPipe[1] >= 0)
        close(errPipe[1]);
    m_out = outPipe[0];
    m_err = errPipe[0];
    Check(spawned, "posix_spawn");
}

CKelCtlProcess::~CKelCtlProcess()
{
    // Only a child that Finish hasn't reaped is killed. The test for a positive number matters, as
    // kill takes -1 to mean every process the caller may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (const int fd : {m_out, m_err})
        if (fd >= 0)
            close(fd);
}

bool CKelCtlProcess::ReadSome(std::chrono::steady_clock::time_point until)
{
    // poll skips negative descriptors and reports no events for them, so an ended stream can keep
    // its place in the array.
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (m_out < 0 && m_err < 0)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
        return errno == EINTR;
    std::string* texts[2] = {&m_result.out, &m_result.err};
    int* descriptors[2] = {&m_out, &m_err};
    for (int i = 0; i < 2; ++i) {
        // Any event leads to a read, not just POLLIN: a hang-up is reported unasked, and read then
        // tells remaining text from the end.
        if (fds[i].revents == 0)
            continue;
        char buffer[65536];
        const ssize_t n = read(*descriptors[i], buffer, sizeof buffer);
        if (n > 0) {
            texts[i]->append(buffer, static_cast<size_t>(n));
        } else {
            // The end of a pipe, or EIO from a terminal whose other side has closed.
            close(*descriptors[i]);
            *descriptors[i] = -1;
        }
    }
    return true;
}

bool CKelCtlProcess::ReadOutputUntil(const std::string& text, size_t count, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto found = [&] {
        size_t seen = 0;
        // Moving on by one character counts overlapping matches too: "aa" is seen twice in "aaa".
        for (size_t at = m_result.out.find(text); at != std::string::npos; at = m_result.out.find(text, at + 1))
            ++seen;
        return seen >= count;
    };
    while (!found())
        if (!ReadSome(until))
            return found();
    return true;
}

// Valid only before Finish, which sets m_pid to -1.
void CKelCtlProcess::Signal(int signal) const { kill(m_pid, signal); }

SKelCtlResult CKelCtlProcess::Finish(std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // Both streams are drained before the wait, because a child blocked on a full pipe would never
    // exit.
    while (ReadSome(until)) {
    }
    // A stream still open here means that the limit ran out before both had ended.
    if (m_out >= 0 || m_err >= 0)
        kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_result.exited = WIFEXITED(status);
    // A child ended by a signal has no exit code and gets -1, so a test expecting 0, 1 or 2 fails
    // on it.
    m_result.exitCode = m_result.exited ? WEXITSTATUS(status) : -1;
    return m_result;
}

SKelCtlResult RunKelCtl(const std::vector<std::string>& arguments, const std::string& directory)
{
    return CKelCtlProcess(arguments, directory).Finish();
}
