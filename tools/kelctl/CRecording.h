// Dynamic measurement 1 as the demo's dynamic page runs it: the start chain of text commands, the
// extended dynamic channel with one buffer per probe, the wait for the values, and the stop
// command, which the recording also sends when it is left early (a failure, Ctrl-C, SIGTERM).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CKelSession.h"
#include "CSignalWatch.h"
#include "TDeviceCommands.h"

struct SRecordSettings {
    std::vector<uint32_t> probes;  // ascending, 1 to 48
    uint32_t values = 10000;       // per probe
    bool positionControlled = false;
    TDynTimePeriod period = TDynTimePeriod::ms1;
    TDynPosTrigger trigger;
};

class CRecording {
public:
    enum class EEnd { Complete, Ended, Interrupted };
    // Called about ten times a second: values per probe received, and since the start.
    using TProgress = std::function<void(uint32_t received, std::chrono::steady_clock::duration elapsed)>;

    CRecording(CKelSession& session, SRecordSettings settings);
    ~CRecording();
    CRecording(const CRecording&) = delete;
    CRecording& operator=(const CRecording&) = delete;

    // The start chain; throws CKelFailure naming the step and the device's reply.
    void Start();
    // Waits until every value has arrived (Complete), the device ended the measurement before
    // (Ended, as a position trigger passing its stop does) or a signal arrived (Interrupted).
    EEnd Wait(CSignalWatch& signals, const TProgress& progress);
    // The stop command "#1;1;0;*#"; throws when the device does not accept it.
    void Stop();

    // Values per probe received so far.
    uint32_t Received() const;
    const SRecordSettings& Settings() const { return m_settings; }
    // One column per probe, each holding at least Received() values.
    std::vector<const int32_t*> Columns() const;

private:
    void Expect(uint8_t opcode, const std::string& command, const std::string& failure);
    void SetupChannel();

    CKelSession& m_session;
    SRecordSettings m_settings;
    std::vector<std::vector<int32_t>> m_buffers;
    uint8_t m_selector = 0;
    bool m_mayRun = false;
};
