/*
 * Opens a device, asks for its system string, waits a second and then reads the hardware status
 * and the link counters. The values are all gathered before the first one is printed, so a failed
 * query leaves no partial report on standard output. Leaving Run, normally or by an exception,
 * ends the session.
 */
#include "CInfoCommand.h"

#include "CHardwareStatus.h"
#include "CKelFailure.h"
#include "CStaticChannels.h"
#include "TDeviceCommands.h"
#include "cl_opcodes.h"

CInfoCommand::CInfoCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "info", "Open and start device N; show its system string, hardware status and, after "
                  "one second, the link counters; stop and close it"))
{
    AddDeviceNumber(m_number);
}

void CInfoCommand::Run(CKelCtlContext& context)
{
    CKelSession session(m_number);
    CStaticChannels channels(session, 0);
    const std::string systemString =
        session.TextCommand(cl_opcodes::opcRSS, TDeviceCommands::SystemString());
    // The second gives the exchange time to run before the counters are read. A signal cuts it
    // short, and the throw then closes the device through the session's destructor.
    if (context.signals->Wait(std::chrono::seconds(1)))
        context.ThrowIfInterrupted("info");
    uint32_t probes = 0;
    const auto block = channels.HardwareStatus(probes);
    const CHardwareStatus status(block.data(), probes);
    const SKelCounters counters = session.Counters();
    if (context.options.json) {
        CKelCtlContext::Emit({{"number", m_number},
                              {"uniqueId", session.UniqueId()},
                              {"systemString", systemString},
                              {"hardwareStatus", status.Json()},
                              {"counters", counters.Json()}});
        return;
    }
    CKelCtlContext::Print("device " + std::to_string(m_number) + ": " + session.UniqueId());
    CKelCtlContext::Print("system string: " + systemString);
    CKelCtlContext::Print("hardware status: " + status.Summary());
    CKelCtlContext::Print("counters after 1 s: " + counters.Text());
}
