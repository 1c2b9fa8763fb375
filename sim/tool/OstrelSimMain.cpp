// ostrel-sim: runs simulated Ostrel modules until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

#include <pthread.h>

#include "ostrelsim/CommandLine.h"
#include "ostrelsim/KelCfgText.h"
#include "ostrelsim/ModuleGroup.h"

namespace {

void PrintSummary(const ostrelsim::ModuleGroup& group)
{
    for (std::size_t i = 0; i < group.Size(); ++i) {
        const ostrelsim::Counters c = group[i].GetCounters();
        std::fprintf(stderr,
                     "module %zu: %llu requests, %llu replies, %llu probes answered, %llu malformed dropped\n", i + 1,
                     static_cast<unsigned long long>(c.requestsReceived), static_cast<unsigned long long>(c.repliesSent),
                     static_cast<unsigned long long>(c.probesAnswered),
                     static_cast<unsigned long long>(c.malformedDropped));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ostrelsim::CommandLine options;
    try {
        options = ostrelsim::CommandLine::Parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ostrel-sim: " << e.what() << "\n(see ostrel-sim --help)\n";
        return 2;
    }
    if (options.help) {
        std::cout << ostrelsim::CommandLine::Help();
        return 0;
    }
    if (options.verbose)
        options.base.trace = stderr;

    // The module threads inherit this mask, so the signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ostrelsim::ModuleGroup group;
    try {
        options.AddModulesTo(group);
        group.Start();
    } catch (const std::exception& e) {
        std::cerr << "ostrel-sim: " << e.what() << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < group.Size(); ++i)
        std::cout << "module " << i + 1 << ": " << group[i].Endpoint() << "\n";
    if (options.printCfg)
        std::cout << "\n" << ostrelsim::KelCfgText(group.Endpoints(), options.enumTimeoutMs, options.enumRetry);
    std::cout.flush();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    group.Stop();
    PrintSummary(group);
    return 0;
}
