// The three static channels of the demo on one session: static values (opcRS), bit I/O (opcBIO)
// and hardware status (opcRHS). The send blocks live here, in place, for as long as the channels:
// the library reads them again whenever a channel is refreshed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "CArgumentText.h"
#include "CKelSession.h"
#include "CSignalWatch.h"
#include "TOstrelConstants.h"

class CStaticChannels {
public:
    // Bit I/O sends `outputBytes` of `outputs` (0: the device keeps the outputs it has; 16: all
    // 128 outputs, as the demo sends them).
    CStaticChannels(CKelSession& session, uint32_t outputBytes, const TBitBlock& outputs = {});
    CStaticChannels(const CStaticChannels&) = delete;
    CStaticChannels& operator=(const CStaticChannels&) = delete;

    // Waits until every channel has replied at least once; throws CKelFailure for `what` when
    // one has not after two seconds.
    void WaitForFirstReplies(const std::string& what);
    // Sends `outputs` from now on (with outputBytes 16) and waits until a bit I/O reply echoes
    // them: then the device has them. Throws CKelFailure for `what` after two seconds or at a
    // signal.
    void SetOutputs(const TBitBlock& outputs, CSignalWatch& signals, const std::string& what);

    // The latest replies; `probes` is told how many probes the reply covered.
    std::array<int32_t, cMaxStaticChannels> Values(uint32_t& probes) const;
    TBitBlock Inputs() const;
    TBitBlock Outputs() const;
    std::array<uint8_t, cMaxStaticChannels> HardwareStatus(uint32_t& probes) const;

    CKelSession& Session() { return m_session; }

private:
    std::array<uint8_t, cMaxBitIOBytes> BitIo() const;

    CKelSession& m_session;
    uint8_t m_selector = 0;
    uint8_t m_statusVersion = 2;
    std::array<uint8_t, cMaxBitIOBytes> m_outputs{};
};
