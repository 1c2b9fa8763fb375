/*
 * Polls the static channels of one device and shows each update as a redrawn block, a single text
 * line or a JSON object. Run owns the session and the loop, while Lines and Json only format the
 * latest replies. Both depend on m_channels, which Run fills from the option text before the first
 * update. The link counters come last, after the session has been closed.
 */
#include "CWatchCommand.h"

#include <unistd.h>

#include "CArgumentText.h"
#include "CHardwareStatus.h"
#include "CKelFailure.h"
#include "CStaticChannels.h"

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(100);

// Moves the cursor back over the lines of the update before and clears them.
std::string Rewind(size_t lines) { return "\x1b[" + std::to_string(lines) + "A\r\x1b[J"; }

} // namespace

CWatchCommand::CWatchCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "watch", "Show the static values, digital inputs and hardware status of device N ten "
                   "times a second until Ctrl-C (redrawn in place on a terminal, one line per "
                   "update otherwise), then stop and close it and show the link counters"))
{
    AddDeviceNumber(m_number);
    m_command->add_option("--channels", m_channelText, "static values shown, for example T1-T8,T20")
        ->capture_default_str();
    m_command->add_option("--updates", m_updates, "end after this many updates (0: at Ctrl-C)")
        ->capture_default_str();
}

void CWatchCommand::Run(CKelCtlContext& context)
{
    m_channels = CArgumentText::Probes(m_channelText, cMaxStaticChannels);
    // Cursor sequences are for a terminal only; in a pipe or in JSON they would spoil the output.
    const bool terminal = isatty(STDOUT_FILENO) == 1 && !context.options.json;
    SKelCounters counters;
    {
        // The inner block ends the session before the closing message is printed, so "stopped and
        // closed" is true by then. The channels, declared later, are destroyed first.
        CKelSession session(m_number);
        // With 0 output bytes, watching leaves the device's outputs as they are.
        CStaticChannels channels(session, 0);
        channels.WaitForFirstReplies("watch");
        // Lines on screen from the update before; 0 keeps the first update from erasing what stood
        // above it.
        size_t drawn = 0;
        for (uint32_t update = 1; m_updates == 0 || update <= m_updates; ++update) {
            if (context.options.json) {
                CKelCtlContext::Print(Json(channels, update).dump());
            } else {
                const std::vector<std::string> lines = Lines(channels, update);
                std::string text = terminal && drawn > 0 ? Rewind(drawn) : "";
                // A terminal gets a line break after each part, which is what Rewind counts on:
                // four parts, four lines up. Otherwise the parts are joined by bars and only the
                // last one ends the line.
                for (size_t i = 0; i < lines.size(); ++i)
                    text += lines[i] + (terminal || i + 1 == lines.size() ? "\n" : "  |  ");
                std::fputs(text.c_str(), stdout);
                std::fflush(stdout);
                drawn = lines.size();
            }
            // Sets the pace and ends the loop at a signal, which counts as a normal end: the
            // counters are still shown.
            if (context.signals->Wait(kPeriod))
                break;
        }
        // Copied while the session is open, because it is gone after the block.
        counters = session.Counters();
    }
    if (context.options.json)
        CKelCtlContext::Print(nlohmann::json({{"counters", counters.Json()}}).dump());
    else
        CKelCtlContext::Print("device " + std::to_string(m_number) + " stopped and closed; " +
                              counters.Text());
}

std::vector<std::string> CWatchCommand::Lines(const CStaticChannels& channels, uint32_t update) const
{
    uint32_t probes = 0;
    const auto values = channels.Values(probes);
    std::string valueLine;
    // Channels count from 1 and the array from 0. A channel past the reply shows a dash: with 8
    // probes, T20 prints as "T20=-" and not as a misleading 0.
    for (const uint32_t channel : m_channels)
        valueLine += (valueLine.empty() ? "T" : "  T") + std::to_string(channel) + "=" +
                     (channel <= probes ? std::to_string(values[channel - 1]) : "-");
    const TBitBlock inputs = channels.Inputs();
    uint32_t statusProbes = 0;
    const auto status = channels.HardwareStatus(statusProbes);
    return {"update " + std::to_string(update), valueLine,
            "inputs: " + CArgumentText::BitList(inputs),
            "hardware status: " + CHardwareStatus(status.data(), statusProbes).Summary()};
}

nlohmann::json CWatchCommand::Json(const CStaticChannels& channels, uint32_t update) const
{
    uint32_t probes = 0;
    const auto values = channels.Values(probes);
    nlohmann::json shown = nlohmann::json::object();
    // Channels that the reply does not cover are left out of the object, so a reader has to expect
    // missing keys.
    for (const uint32_t channel : m_channels)
        if (channel <= probes)
            shown["T" + std::to_string(channel)] = values[channel - 1];
    uint32_t statusProbes = 0;
    const auto status = channels.HardwareStatus(statusProbes);
    return {{"update", update},
            {"values", shown},
            {"inputs", CArgumentText::BitList(channels.Inputs())},
            {"hardwareStatus", CHardwareStatus(status.data(), statusProbes).Json()}};
}
