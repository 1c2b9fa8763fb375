/*
 * Starts the real program as a child process and checks its printed lines and its network services
 * from outside. Run connects the child's standard output to a pipe, the tests parse the port from
 * the first line and then connect to it, and TearDown ends the child and checks its exit status.
 * Reading the first line also serves as the wait for startup, so it must come before any client.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "SimClient.h"
#include "UsbIpTestClient.h"

namespace simtest {
namespace {

// The ostrel-sim program run as a child with its standard output read line by line.
class ProgramTest : public ::testing::Test {
protected:
    void Run(std::vector<const char*> args)
    {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        // By convention the first argument is the program's own path, and execv needs a null
        // pointer behind the last one.
        args.insert(args.begin(), OSTREL_SIM_PATH);
        args.push_back(nullptr);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execv(OSTREL_SIM_PATH, const_cast<char* const*>(args.data()));
            // Reached only if execv fails. _exit leaves at once, so the child neither continues
            // the test run nor flushes buffers copied from the parent; 127 makes TearDown report
            // the failure.
            _exit(127);
        }
        // The parent has to give up its copy of the write end, otherwise fgets would never see the
        // end of the output after the child exits.
        close(out[1]);
        stream_ = fdopen(out[0], "r");
    }

    // The line keeps its newline, so an empty string can only mean the end of the output; a blank
    // line comes back as "\n".
    std::string Line()
    {
        char line[256] = {};
        return fgets(line, sizeof line, stream_) != nullptr ? line : "";
    }

    // The lines up to and including `last`.
    std::string LinesUpTo(const std::string& last)
    {
        std::string text;
        for (std::string line = Line(); !line.empty(); line = Line()) {
            text += line;
            if (line == last)
                break;
        }
        return text;
    }

    void TearDown() override
    {
        // Nothing to stop if Run was not called or failed before a child existed.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
        // The program has to handle SIGTERM and return 0; being killed by the signal would fail
        // here.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        fclose(stream_);
    }

private:
    pid_t pid_ = -1;
    FILE* stream_ = nullptr;
};

TEST_F(ProgramTest, RunsUntilSigtermAndPrintsItsModules)
{
    // Port 0 lets the system choose a free port, so parallel runs do not collide; the real number
    // is taken from the output.
    Run({"--xport", "127.0.0.1:0", "--print-cfg"});
    const std::string first = Line();
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "module 1: 127.0.0.1:%u", &port), 1) << first;
    const std::string rest = LinesUpTo("EnumRetry=1\n");
    EXPECT_NE(rest.find("Address1=127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos) << rest;

    SimClient client("127.0.0.1", static_cast<uint16_t>(port));
    client.Send(ProbeFrame(0));
    EXPECT_TRUE(client.Receive());
}

TEST_F(ProgramTest, ExportsUsbDevicesAndPrintsTheUsbSettings)
{
    Run({"--usbip", "127.0.0.1:0", "--count", "2", "--no-serial", "2", "--print-cfg"});
    const std::string first = Line();
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "usbip 1: 127.0.0.1:%u", &port), 1) << first;
    EXPECT_NE(first.find(" 1-1 SIM00001, 1-2 without serial\n"), std::string::npos) << first;
    const std::string server = "127.0.0.1:" + std::to_string(port);
    // LinesUpTo stops at the server line without waiting for more, since the program keeps running
    // and a further read would block.
    EXPECT_EQ(LinesUpTo("Server1=" + server + "\n"),
              "\n[System]\nFTDI=ON\n\n[FTDI]\nGuid1={6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}\nEnumTimeout=100\n"
              "EnumRetry=1\n\n[{6E7B1D60-3F2A-4C1E-9B0D-2A5F8C7E4D11}]\nServer1=" + server + "\n");

    UsbIpTestClient client(static_cast<uint16_t>(port));
    const Bytes list = client.DeviceListReply();
    ASSERT_GE(list.size(), 12u);
    // In a USB/IP device list reply the number of devices is the big-endian word at offset 8; it
    // must match --count.
    EXPECT_EQ(Be32At(list, 8), 2u);
}

} // namespace
} // namespace simtest
