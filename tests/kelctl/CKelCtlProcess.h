// kelctl run as a user runs it: a child process with its arguments, working directory and
// standard output and error read through pipes, or through a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct SKelCtlResult {
    bool exited = false;  // ended by exit, not by a signal
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CKelCtlProcess {
public:
    // On a pseudo-terminal, standard output and error are both the terminal (read as Output()).
    CKelCtlProcess(const std::vector<std::string>& arguments, const std::string& directory,
                   bool pseudoTerminal = false);
    ~CKelCtlProcess();
    CKelCtlProcess(const CKelCtlProcess&) = delete;
    CKelCtlProcess& operator=(const CKelCtlProcess&) = delete;

    // Reads until standard output holds `text` `count` times; false at its end or after `limit`.
    bool ReadOutputUntil(const std::string& text, size_t count = 1,
                         std::chrono::seconds limit = std::chrono::seconds(60));
    void Signal(int signal) const;
    // Reads both streams to their end and waits for the exit (killing the child after `limit`).
    SKelCtlResult Finish(std::chrono::seconds limit = std::chrono::seconds(120));
    const std::string& Output() const { return m_result.out; }

private:
    // One poll of the open streams; false when both have ended or `until` has passed.
    bool ReadSome(std::chrono::steady_clock::time_point until);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    SKelCtlResult m_result;
};

// Runs kelctl to its end.
SKelCtlResult RunKelCtl(const std::vector<std::string>& arguments, const std::string& directory);
