// ostrel-sim: runs simulated Ostrel modules and USB/IP servers of virtual FTDI devices until SIGINT or
// SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include <pthread.h>

#include "ostrelsim/CommandLine.h"
#include "ostrelsim/KelCfgText.h"
#include "ostrelsim/ModuleGroup.h"
#include "ostrelsim/UsbIpServer.h"

namespace {

using Servers = std::vector<std::unique_ptr<ostrelsim::UsbIpServer>>;

// Reports on stderr, which keeps stdout to the endpoints and the configuration text. Modules and
// servers are numbered from 1 as in the start-up lines, and the casts make the counters fit %llu
// whatever their width.
void PrintSummary(const ostrelsim::ModuleGroup& group, const Servers& servers)
{
    for (std::size_t i = 0; i < group.Size(); ++i) {
        const ostrelsim::Counters c = group[i].GetCounters();
        std::fprintf(stderr,
                     "module %zu: %llu requests, %llu replies, %llu probes answered, %llu malformed dropped\n", i + 1,
                     static_cast<unsigned long long>(c.requestsReceived), static_cast<unsigned long long>(c.repliesSent),
                     static_cast<unsigned long long>(c.probesAnswered),
                     static_cast<unsigned long long>(c.malformedDropped));
    }
    for (std::size_t s = 0; s < servers.size(); ++s) {
        for (std::size_t d = 0; d < servers[s]->DeviceCount(); ++d) {
            const ostrelsim::Counters c = servers[s]->GetCounters(d);
            std::fprintf(stderr, "usbip %zu device %s: %llu imports, %llu requests, %llu replies, %llu protocol errors\n",
                         s + 1, servers[s]->BusId(d).c_str(), static_cast<unsigned long long>(c.imports),
                         static_cast<unsigned long long>(c.requestsReceived),
                         static_cast<unsigned long long>(c.repliesSent),
                         static_cast<unsigned long long>(c.protocolErrors));
        }
    }
}

// "usbip 1: 127.0.0.1:3240 1-1 SIM00001, 1-2 without serial"
void PrintServer(std::size_t index, const ostrelsim::UsbIpServer& server,
                 const ostrelsim::UsbIpServerSettings& settings)
{
    std::cout << "usbip " << index + 1 << ": " << server.Endpoint();
    for (std::size_t d = 0; d < server.DeviceCount(); ++d) {
        // The server creates its devices in the order of its settings, so index d means the same
        // device in both.
        const ostrelsim::FtdiDeviceSettings& device = settings.devices[d];
        std::cout << (d == 0 ? " " : ", ") << server.BusId(d) << " "
                  << (device.hasSerial ? device.serial : std::string("without serial"));
    }
    std::cout << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    ostrelsim::CommandLine options;
    try {
        options = ostrelsim::CommandLine::Parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ostrel-sim: " << e.what() << "\n(see ostrel-sim --help)\n";
        // Status 2 stands for a bad command line, 1 further down for a failed start.
        return 2;
    }
    if (options.help) {
        std::cout << ostrelsim::CommandLine::Help();
        return 0;
    }
    if (options.verbose)
        options.base.trace = stderr;

    // The device threads inherit this mask, so the signals reach only sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before anything starts a thread. sigwait needs the signals blocked in this thread
    // as well, and one that arrives during start-up stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ostrelsim::ModuleGroup group;
    // Each server gets its own copy of its settings; these stay for PrintServer.
    const std::vector<ostrelsim::UsbIpServerSettings> serverSettings = options.UsbIpServers();
    Servers servers;
    // One failure ends the whole program. Leaving main destroys the servers, and that stops those
    // already running.
    try {
        options.AddModulesTo(group);
        group.Start();
        for (const auto& settings : serverSettings) {
            servers.push_back(std::make_unique<ostrelsim::UsbIpServer>(settings));
            servers.back()->Start();
        }
    } catch (const std::exception& e) {
        std::cerr << "ostrel-sim: " << e.what() << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < group.Size(); ++i)
        std::cout << "module " << i + 1 << ": " << group[i].Endpoint() << "\n";
    std::vector<std::string> serverEndpoints;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        PrintServer(i, *servers[i], serverSettings[i]);
        // Asked for after Start, so that the endpoint carries the port really bound and not just
        // the configured one.
        serverEndpoints.push_back(servers[i]->Endpoint());
    }
    if (options.printCfg) {
        // All servers share one GUID, so the list has a single entry, or none without servers.
        const std::vector<std::string> guids =
            servers.empty() ? std::vector<std::string>{} : std::vector<std::string>{options.usbGuid};
        std::cout << "\n" << ostrelsim::KelCfgText(group.Endpoints(), guids, options.enumTimeoutMs, options.enumRetry);
        if (!servers.empty())
            std::cout << "\n" << ostrelsim::UsbDriverCfgText(options.usbGuid, serverEndpoints);
    }
    // Nothing more goes to stdout before the signal, so a program reading it through a pipe would
    // otherwise wait for lines still in the buffer.
    std::cout.flush();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Everything is stopped before the summary, since a server's Stop closes its connections and
    // publishes the last counts.
    group.Stop();
    for (auto& server : servers)
        server->Stop();
    PrintSummary(group, servers);
    return 0;
}
