/*
 * Records probe values from a device and writes them as CSV. The settings and the output file are
 * prepared first, then the device is opened, the recording started and the arriving values
 * reported as progress. Whether the wait ends normally, by a signal or by a CKelFailure, the
 * recording is stopped, the device closed and the values received so far written. Only then is a
 * failure or an interruption reported, so an error exit does not mean that the file is empty.
 */
#include "CRecordCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "CArgumentText.h"
#include "CCsvWriter.h"
#include "CKelFailure.h"
#include "CProgressLine.h"
#include "CRecording.h"

namespace {

// The demo's limits: 48 probes, 1000000 values per probe.
constexpr uint32_t kMaxProbes = 48;
constexpr uint32_t kMaxValues = 1000000;

struct SFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, SFileCloser>;

} // namespace

CRecordCommand::CRecordCommand(CLI::App& app)
    : CKelCtlCommand(app.add_subcommand(
          "record", "Record the probes of device N with the demo's start chain, showing the "
                    "progress, send the stop command at the end or at Ctrl-C, and store the "
                    "values as the demo's CSV file"))
{
    AddDeviceNumber(m_number);
    m_command->add_option("--probes", m_probes, "probes recorded, for example 1-3,7 (1 to 48)")
        ->required();
    m_command->add_option("--values", m_values, "values per probe")
        ->check(CLI::Range(1u, kMaxValues))
        ->capture_default_str();
    auto* period = m_command->add_option("--period", m_period, "time-controlled: sampling period in ms")
                       ->check(CLI::IsMember({"0.1", "1", "10"}));
    auto* position = m_command->add_option(
        "--position", m_position,
        "position-controlled: CH:DIV:DIST:START:STOP, trigger channel, divisor, distance, start "
        "and stop (a number or *), for example T1:1:20:0:20000");
    // Giving both is rejected by the parser; giving neither is caught in the callback below.
    period->excludes(position);
    m_command->add_option("--out", m_out,
                          "CSV file written (replaced); '-' writes it to standard output and the "
                          "progress to standard error")
        ->capture_default_str();
    // The option pointers are captured by value because the locals end with the constructor, while
    // the callback runs during parsing. ValidationError is a ParseError, so it ends in exit code
    // 2.
    m_command->callback([period, position] {
        if (period->count() == 0 && position->count() == 0)
            throw CLI::ValidationError("record", "--period or --position is needed");
    });
}

void CRecordCommand::Run(CKelCtlContext& context)
{
    SRecordSettings settings;
    // The arguments are converted before the file is opened, so a failure here neither empties an
    // existing file nor opens the device.
    settings.probes = CArgumentText::Probes(m_probes, kMaxProbes);
    settings.values = m_values;
    settings.positionControlled = !m_position.empty();
    if (settings.positionControlled)
        settings.trigger = CArgumentText::PositionTrigger(m_position);
    else
        settings.period = CArgumentText::Period(m_period);

    const bool toStandardOutput = m_out == "-";
    // Opening before the session makes an unwritable path fail before anything is measured. With
    // '-' the pointer stays null, and so the closer never touches stdout.
    TFile file(toStandardOutput ? nullptr : std::fopen(m_out.c_str(), "wb"));
    if (!toStandardOutput && file == nullptr)
        throw CKelFailure("record: cannot write " + m_out + ": " + std::strerror(errno));
    std::FILE* csv = toStandardOutput ? stdout : file.get();
    // Progress moves to standard error when the CSV takes standard output, which keeps the two
    // apart in a pipe.
    std::FILE* progressOut = toStandardOutput ? stderr : stdout;
    CProgressLine progress(progressOut, isatty(fileno(progressOut)) == 1);

    // The optional allows the device to be closed before the CSV is written. The recording is
    // built on the session and declared after it, so it is destroyed first if an exception leaves
    // this function.
    std::optional<CKelSession> session(std::in_place, m_number);
    CRecording recording(*session, settings);
    recording.Start();
    const uint64_t total = uint64_t{settings.values} * settings.probes.size();
    // A failure while the values arrive still stores those that arrived, then is reported.
    std::exception_ptr failure;
    CRecording::EEnd end = CRecording::EEnd::Ended;
    try {
        end = recording.Wait(
            *context.signals, [&](uint32_t received, std::chrono::steady_clock::duration elapsed) {
                // The callback's count is per probe, while the line shows all values: 500 received
                // from 3 probes appear as 1500.
                progress.Update(uint64_t{received} * settings.probes.size(), total, elapsed);
            });
    } catch (const CKelFailure&) {
        failure = std::current_exception();
    }
    progress.Finish();
    // Read once, so that the CSV and the closing message state the same count.
    const uint32_t received = recording.Received();
    try {
        // The stop is attempted after a failed wait too. If both fail, the earlier failure is the
        // one kept, since it tells what went wrong first.
        recording.Stop();
    } catch (const CKelFailure&) {
        if (failure == nullptr)
            failure = std::current_exception();
    }
    // The device is released here, so it is not held open while the file is written.
    session.reset();

    CCsvWriter(csv, toStandardOutput ? "standard output" : m_out)
        .Write(settings.probes, recording.Columns(), received);
    if (failure != nullptr)
        std::rethrow_exception(failure);
    const std::string counts = std::to_string(received) + " of " + std::to_string(settings.values) +
                               " values per probe";
    // An interruption counts as a failure and gives exit code 1, although the values are stored.
    if (end == CRecording::EEnd::Interrupted)
        throw CKelFailure("record: interrupted by " + std::string(context.signals->Name()) +
                          " after " + counts + "; the measurement is stopped and " +
                          (toStandardOutput ? "the CSV" : m_out) + " holds the values received");
    // The summary goes where the progress went, so it cannot end up inside a CSV on standard
    // output.
    std::fprintf(progressOut, "%s %s of %zu probe(s) written to %s\n",
                 end == CRecording::EEnd::Ended ? "the device ended the measurement:" : "recorded:",
                 counts.c_str(), settings.probes.size(),
                 toStandardOutput ? "standard output" : m_out.c_str());
}
