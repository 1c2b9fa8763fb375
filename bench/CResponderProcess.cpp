/*
 * Starts the responder program with its settings as arguments, learns its UDP ports from its
 * standard output and maps the arrival log it writes. The child's lifetime hangs on a pipe to its
 * standard input, which the destructor closes before it waits for the exit.
 */
#include "CResponderProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Reads the responder's "ports p1 p2 ..." line.
std::vector<uint16_t> ReadPorts(int fd, uint32_t count)
{
    std::string line;
    char c = 0;
    // Reads single bytes so as to stop exactly at the line end. If the child dies first, end of
    // file ends the loop and the check below reports what came.
    while (read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    std::istringstream words(line);
    std::string word;
    words >> word;
    std::vector<uint16_t> ports;
    unsigned port = 0;
    while (words >> port)
        ports.push_back(static_cast<uint16_t>(port));
    if (word != "ports" || ports.size() != count)
        throw std::runtime_error("the bare responder did not start: " + line);
    return ports;
}

}  // namespace

// The process id and the object's address keep the log paths of simultaneous responders apart.
CResponderProcess::CResponderProcess(const SResponderSettings& settings)
    : m_logPath("/dev/shm/kel-bench-" + std::to_string(getpid()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)))
{
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0)
        throw std::runtime_error("no pipe for the bare responder");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // If the child kept this write end, its standard input would never reach end of file when the
    // parent closes its own.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::vector<std::string> arguments = {
        KEL_BENCH_RESPONDER,
        "--log", m_logPath,
        "--ports", std::to_string(settings.ports),
        "--capacity", std::to_string(kCapacity),
        "--delay-us", std::to_string(settings.delayUs),
        "--probes", std::to_string(settings.probes),
        "--frame-size", std::to_string(settings.frameSize)};
    std::vector<char*> argv;
    // The pointers refer into `arguments`, which must stay unchanged until the spawn is done.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&m_pid, KEL_BENCH_RESPONDER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // With the parent's copy open, ReadPorts would wait forever on a child that died without a
    // line.
    close(output[1]);
    m_stdin = input[1];
    if (spawned != 0)
        throw std::runtime_error("cannot start " KEL_BENCH_RESPONDER);
    m_ports = ReadPorts(output[0], settings.ports);
    close(output[0]);
    // Opened only after the ports line, because Open does not create the file. Ports and capacity
    // must equal the arguments above, since the layout is computed from them: one port takes 8
    // bytes of count and 8 MiB of times.
    if (!m_log.Open(m_logPath.c_str(), settings.ports, kCapacity))
        throw std::runtime_error("cannot open the responder's log " + m_logPath);
}

CResponderProcess::~CResponderProcess()
{
    // Gives the responder end of file on its standard input; the wait below lasts until it exits.
    close(m_stdin);
    if (m_pid > 0)
        waitpid(m_pid, nullptr, 0);
    unlink(m_logPath.c_str());
}

std::string CResponderProcess::Endpoint(uint32_t index) const
{
    return "127.0.0.1:" + std::to_string(Port(index));
}
