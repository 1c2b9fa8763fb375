/*
 * Walks through a whole device session and prints each step: versions, connection, static values,
 * outputs and inputs, hardware status, system string and a short recording. Run owns the session
 * and lends it to the channels and to the recording, so both have to end before it does. A step
 * that fails throws, which skips the remaining steps and the closing messages while the objects
 * are still destroyed in order.
 */
#include "CDemoCommand.h"

#include <ctime>

#include "CArgumentText.h"
#include "CHardwareStatus.h"
#include "CKelDeviceList.h"
#include "CKelFailure.h"
#include "CProgressLine.h"
#include "CRecording.h"
#include "CStaticChannels.h"
#include "TDeviceCommands.h"
#include "cl_opcodes.h"

using namespace cl_opcodes;

namespace {

constexpr uint32_t kRecordValues = 1000;

std::string Version(uint32_t version)
{
    // The upper 16 bits come before the point and the lower 16 after it: 0x00010002 gives "1.2".
    return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

std::string LocalDateTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; nanoseconds divided by
    // 1000000 give 0 to 999 milliseconds.
    return TDeviceCommands::DateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec,
                                     static_cast<int>(now.tv_nsec / 1000000));
}

} // namespace

CDemoCommand::CDemoCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "demo", "The demo's session on the command line: connect, static values, digital I/O, "
                  "hardware status, system string, a 3-probe recording, close"))
{
    m_command->add_option("N", m_number, "device number (default: the last one found, as the demo)");
}

void CDemoCommand::Run(CKelCtlContext& context)
{
    uint32_t api = 0;
    uint32_t dll = 0;
    KEL_GetVersion(&api, &dll);
    CKelCtlContext::Print("API Version " + Version(api) + ", DLL Version " + Version(dll));
    {
        // The inner block destroys channels and then session before "Connection closed" is
        // printed. The order of declaration matters, as channels works on the session.
        CKelSession session(Connect());
        CKelCtlContext::Print("Communication started");
        CStaticChannels channels(session, 16);
        ShowStatic(channels, context);
        Record(session, context);
    }
    CKelCtlContext::Print("Connection closed");
    CKelCtlContext::Print("Walk-through completed");
}

uint32_t CDemoCommand::Connect() const
{
    const CKelDeviceList list;
    if (list.Status() != KEL_STATUS_SUCCESS)
        throw CKelFailure("demo: no device found", list.Status());
    // Relies on a successful status coming with at least one device, since size() - 1 would wrap
    // on an empty list.
    const auto last = static_cast<uint32_t>(list.Devices().size() - 1);
    // A negative number stands for none given; with 3 devices the choice is then 2.
    const uint32_t number = m_number < 0 ? last : static_cast<uint32_t>(m_number);
    // The test keeps the list from being indexed past its end. A number that is too large is still
    // returned, and the CKelSession built from it has to deal with it.
    if (number <= last)
        CKelCtlContext::Print(std::to_string(list.Devices().size()) + " device(s) found; connecting to " +
                              list.Devices()[number].uniqueId + " (" + list.Devices()[number].BusName() + ")");
    return number;
}

void CDemoCommand::ShowStatic(CStaticChannels& channels, CKelCtlContext& context)
{
    channels.WaitForFirstReplies("demo");
    uint32_t probes = 0;
    const auto values = channels.Values(probes);
    std::string line = "Static values of " + std::to_string(probes) + " probes:";
    for (uint32_t i = 0; i < 8 && i < probes; ++i)
        line += " T" + std::to_string(i + 1) + "=" + std::to_string(values[i]);
    CKelCtlContext::Print(line + " ...");

    TBitBlock outputs{};
    // 0x05 has bits 0 and 2 set, which are outputs 1 and 3.
    outputs[0] = 0x05;
    channels.SetOutputs(outputs, *context.signals, "demo");
    CKelCtlContext::Print("Outputs 1 and 3 set; inputs on: " + CArgumentText::BitList(channels.Inputs()));

    uint32_t statusProbes = 0;
    const auto status = channels.HardwareStatus(statusProbes);
    CKelCtlContext::Print("Hardware status: " + CHardwareStatus(status.data(), statusProbes).Summary());

    CKelSession& session = channels.Session();
    session.TextCommand(opcSAbstT, LocalDateTime());
    CKelCtlContext::Print("System string: " +
                          session.TextCommand(opcRSS, TDeviceCommands::SystemString()));
}

void CDemoCommand::Record(CKelSession& session, CKelCtlContext& context)
{
    SRecordSettings settings;
    settings.probes = {1, 2, 3};
    settings.values = kRecordValues;
    settings.period = TDynTimePeriod::ms1;
    CKelCtlContext::Print("Dynamic measurement of T1 to T3, 1 ms, " + std::to_string(kRecordValues) +
                          " values:");
    CRecording recording(session, settings);
    recording.Start();
    CProgressLine progress(stdout, false);
    // The callback gets values per probe, so both counts are multiplied by the 3 probes, widened
    // to 64 bits first.
    const CRecording::EEnd end = recording.Wait(
        *context.signals, [&](uint32_t received, std::chrono::steady_clock::duration elapsed) {
            progress.Update(uint64_t{received} * 3, uint64_t{kRecordValues} * 3, elapsed);
        });
    progress.Finish();
    // Taken once, before the stop; the loop and the final check below both use this count.
    const uint32_t received = recording.Received();
    recording.Stop();
    char word[48];
    std::snprintf(word, sizeof word, "  status word after the stop: 0x%03X", session.StatusWord());
    CKelCtlContext::Print(word);
    const auto columns = recording.Columns();
    // Also bounded by received, so a recording that ended early is not read past its values.
    for (uint32_t k = 0; k < 3 && k < received; ++k)
        CKelCtlContext::Print("  value " + std::to_string(k + 1) + ": " + std::to_string(columns[0][k]) +
                              ";" + std::to_string(columns[1][k]) + ";" + std::to_string(columns[2][k]));
    // Tested before the count, because an interrupted recording is usually short too and would
    // otherwise be reported as one that ended by itself. Both checks come after the stop and the
    // output, so the values received are shown in either case.
    if (end == CRecording::EEnd::Interrupted)
        context.ThrowIfInterrupted("demo");
    if (received < kRecordValues)
        throw CKelFailure("demo: the recording ended after " + std::to_string(received) + " of " +
                          std::to_string(kRecordValues) + " values per probe");
}
