/*
 * Runs one dynamic measurement over a session: text commands define and trigger it, a dynamic
 * channel fills one buffer per probe, and polling turns the channel position into a count of
 * values. Start has to come before Wait, because it attaches the buffers that Received counts into
 * and Columns hands out. The flag m_mayRun links Start, Stop and the destructor, so that leaving
 * early still sends a stop command, but not a second one after Stop was tried.
 */
#include "CRecording.h"

#include <algorithm>

#include "CKelFailure.h"
#include "TOstrelConstants.h"
#include "cl_opcodes.h"

using namespace cl_opcodes;

namespace {

constexpr auto kProgressPeriod = std::chrono::milliseconds(100);
// The status word is asked as often as the demo asks it.
constexpr auto kStatusPeriod = std::chrono::milliseconds(250);
// Status-word commands that may fail in a row before the device counts as lost.
constexpr int kStatusFailures = 4;

constexpr uint32_t kRecording = 1u << 4;
constexpr uint32_t kReadingActive = 1u << 7;

} // namespace

CRecording::CRecording(CKelSession& session, SRecordSettings settings)
    : m_session(session), m_settings(std::move(settings))
{
}

CRecording::~CRecording()
{
    if (!m_mayRun)
        return;
    // An exception leaving a destructor would end the process, so a stop command that fails is
    // swallowed here.
    try {
        Stop();
    } catch (...) {
        // Leaving anyway: the failure that brought us here is the one reported.
    }
}

void CRecording::Expect(uint8_t opcode, const std::string& command, const std::string& failure)
{
    const std::string reply = m_session.TextCommand(opcode, command);
    if (!TDeviceCommands::Accepted(reply))
        throw CKelFailure("record: " + failure + " (" + reply + ")");
}

void CRecording::Start()
{
    Expect(opcWCL, TDeviceCommands::ChannelList(m_settings.probes), "failed to write channel list 1");
    Expect(opcIT, TDeviceCommands::Trigger1(), "failed to inactivate trigger 1");
    Expect(opcDT,
           m_settings.positionControlled ? TDeviceCommands::PositionTrigger(m_settings.trigger)
                                         : TDeviceCommands::TimeTrigger(m_settings.period),
           "failed to define trigger 1");
    Expect(opcDDM1, TDeviceCommands::DefineMeasurement(m_settings.values),
           "failed to define dynamic measurement 1");
    // The buffers are attached before the trigger is activated, so that the first values already
    // have a place to go.
    SetupChannel();
    // Set before the activation, not after: if that command fails or its reply is lost, the device
    // may be measuring all the same, and the destructor then still stops it.
    m_mayRun = true;
    Expect(opcAT, TDeviceCommands::Trigger1(), "failed to activate trigger 1");
}

void CRecording::SetupChannel()
{
    // Set up first: the library forgets the buffers it held before they are replaced.
    const auto probes = static_cast<uint32_t>(m_settings.probes.size());
    KEL_STATUS status =
        KEL_SetupExtendedDynamicChannel(m_session.Handle(), opcRDM1, probes, 1, &m_selector);
    if (status != KEL_STATUS_SUCCESS)
        throw CKelFailure("record: set up the dynamic channel opcRDM1", status);
    // Sized once and then left alone, because the addresses are handed over below and a
    // reallocation would leave them dangling.
    m_buffers.assign(probes, std::vector<int32_t>(m_settings.values));
    for (uint32_t i = 0; i < probes; ++i) {
        // The size is in bytes: 10000 values make 40000. Sub-channels count from 0 in the order of
        // the probe list, whatever the probe numbers are.
        status = KEL_AttachSubChannelBuffer(m_session.Handle(), opcRDM1, i, m_settings.values * 4,
                                            m_buffers[i].data());
        if (status != KEL_STATUS_SUCCESS)
            throw CKelFailure("record: attach the buffer of T" + std::to_string(m_settings.probes[i]),
                              status);
    }
}

CRecording::EEnd CRecording::Wait(CSignalWatch& signals, const TProgress& progress)
{
    const auto start = std::chrono::steady_clock::now();
    auto nextStatus = start + kStatusPeriod;
    int failures = 0;
    for (;;) {
        // Also paces the loop: without a signal it returns after 100 ms. The status word, due
        // every 250 ms, is therefore asked for at about 300 ms the first time.
        if (signals.Wait(kProgressPeriod))
            return EEnd::Interrupted;
        const auto now = std::chrono::steady_clock::now();
        uint32_t received = Received();
        progress(received, now - start);
        if (received >= m_settings.values)
            return EEnd::Complete;
        if (now < nextStatus)
            continue;
        nextStatus = now + kStatusPeriod;
        uint32_t word = 0;
        try {
            word = m_session.StatusWord();
            failures = 0;
        } catch (const CKelFailure&) {
            // A single success resets the count, so only the fourth failure in a row is passed on
            // to the caller.
            if (++failures == kStatusFailures)
                throw;
            // Skips the decision below, where the word, still 0, would read as a measurement that
            // has ended.
            continue;
        }
        // Values that arrived with the status word's reply are counted before the decision.
        received = Received();
        // Over only when both bits are clear: with recording finished but reading still active,
        // values may yet arrive and the loop goes on.
        if ((word & (kRecording | kReadingActive)) == 0)
            return received >= m_settings.values ? EEnd::Complete : EEnd::Ended;
    }
}

void CRecording::Stop()
{
    // Cleared before sending, so that the destructor does not repeat a stop command that failed
    // here.
    m_mayRun = false;
    Expect(opcDDM1, TDeviceCommands::StopMeasurement(), "cannot stop dynamic measurement 1");
}

uint32_t CRecording::Received() const
{
    uint32_t position = 0;
    const KEL_STATUS status = KEL_GetPosition(m_session.Handle(), opcRDM1, &position);
    if (status != KEL_STATUS_SUCCESS)
        throw CKelFailure("record: position of opcRDM1", status);
    // The position counts bytes, so 4003 gives 1000 whole values. The cap keeps readers inside the
    // buffers.
    return std::min(position / 4, m_settings.values);
}

// The pointers lead into m_buffers and hold only while this object lives and Start is not called
// again.
std::vector<const int32_t*> CRecording::Columns() const
{
    std::vector<const int32_t*> columns;
    for (const auto& buffer : m_buffers)
        columns.push_back(buffer.data());
    return columns;
}
