#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "SimClient.h"

namespace simtest {
namespace {

TEST(ProgramTest, RunsUntilSigtermAndPrintsItsModules)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(OSTREL_SIM_PATH, OSTREL_SIM_PATH, "--xport", "127.0.0.1:0", "--print-cfg", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "module 1: 127.0.0.1:%u", &port), 1) << line;
    std::string rest;
    while (fgets(line, sizeof line, stream) != nullptr && std::string(line) != "EnumRetry=1\n")
        rest += line;
    EXPECT_NE(rest.find("Address1=127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos) << rest;

    SimClient client("127.0.0.1", static_cast<uint16_t>(port));
    client.Send(ProbeFrame(0));
    EXPECT_TRUE(client.Receive());

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(stream);
}

} // namespace
} // namespace simtest
