/*
 * Gives tests scratch folders and runs programs in them as child processes. For a run, the
 * argument and environment texts are built first, then the process forks, and the child sends its
 * output to two files, changes into the folder and executes the program. The parent waits for it
 * to end, and only then reads the files back and removes them. Folder names combine the process id
 * with a shared counter, so folders alive at the same time do not collide.
 */
#include "KelTraceChild.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "KelChildArguments.h"

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_folders{0};

std::string ReadWhole(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's environment without the library's own variables (a configuration file named
// by the user would change what the library meets), then KEL_TRACE as asked.
std::vector<std::string> ChildEnvironment(const std::optional<std::string>& trace)
{
    // An inherited KEL_TRACE is dropped even when no value is asked for, so the child sees either
    // the test's value or none, and never two entries.
    std::vector<std::string> environment = KelChildEnvironment({"KEL_TRACE", "KEL_CONFIG"});
    if (trace)
        environment.push_back("KEL_TRACE=" + *trace);
    return environment;
}

}  // namespace

CKelScratchFolder::CKelScratchFolder()
    : m_path(fs::temp_directory_path() /
             ("kel-trace-test-" + std::to_string(::getpid()) + "-" +
              std::to_string(g_folders++)))
{
    // A folder left by an earlier process with the same id would otherwise bring its files into
    // this test.
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

CKelScratchFolder::~CKelScratchFolder()
{
    // The overload with an error code does not throw on a file system error, which would end the
    // program if it left a destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::vector<std::string> CKelScratchFolder::Names() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

SKelChildRun RunChild(const std::vector<std::string>& args, const fs::path& folder,
                      const std::optional<std::string>& trace)
{
    // The output files lie beside the folder, so that the folder shows what the child made.
    const std::string outPath = folder.string() + ".out";
    const std::string errPath = folder.string() + ".err";
    // The pointer arrays point into these copies, so both must stay unchanged until execve. They
    // are built before the fork because allocating memory in the child is not safe when other
    // threads were running.
    std::vector<std::string> argTexts = args;
    std::vector<std::string> envTexts = ChildEnvironment(trace);
    std::vector<char*> argv = KelChildPointers(argTexts);
    std::vector<char*> envp = KelChildPointers(envTexts);
    const std::string where = folder.string();

    SKelChildRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 126 means that the setup failed, 127 that the program could not be executed.
        // execve does not search PATH, and a relative program path is resolved after the chdir, so
        // against the folder.
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(err, STDERR_FILENO) < 0 || ::chdir(where.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so it is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    std::error_code ignored;
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    return run;
}

std::vector<std::string> ReadLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
