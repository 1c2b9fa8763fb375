/*
 * Sets up three static channels on a borrowed session and reads their latest replies into
 * fixed-size arrays. The constructor registers the send blocks, which are members, so the object
 * must stay in place while the session uses them. Changing the outputs means overwriting that
 * block, refreshing the channel and polling the replies until they show the same bits.
 */
#include "CStaticChannels.h"

#include <algorithm>
#include <chrono>

#include "CKelFailure.h"
#include "cl_opcodes.h"

using namespace cl_opcodes;

namespace {

// Bit I/O carries the outputs in bytes 0 to 15 of its reply and the inputs in bytes 16 to 31.
constexpr size_t kInputOffset = 16;
constexpr int64_t kFirstReplyMs = 2000;

} // namespace

CStaticChannels::CStaticChannels(CKelSession& session, uint32_t outputBytes,
                                 const TBitBlock& outputs)
    : m_session(session)
{
    // Filled before the setup below, which passes on the block's address. Bytes that the outputs
    // do not cover stay zero.
    std::copy(outputs.begin(), outputs.end(), m_outputs.begin());
    m_session.SetupStatic(opcRS, 1, &m_selector, cMaxStaticChannels * 4);
    // The cap keeps the send length within m_outputs.
    m_session.SetupStatic(opcBIO, std::min(outputBytes, cMaxBitIOBytes), m_outputs.data(),
                          cMaxBitIOBytes);
    m_session.SetupStatic(opcRHS, 1, &m_statusVersion, cMaxStaticChannels);
}

void CStaticChannels::WaitForFirstReplies(const std::string& what)
{
    // One deadline for the three channels together: if the first reply takes 1500 ms, the other
    // two have 500 ms left between them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstReplyMs);
    for (const uint8_t opcode : {opcRS, opcBIO, opcRHS}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // A deadline already passed gives a wait of 0; a negative rest cast to unsigned would
        // become a very long one.
        if (m_session.WaitForReplies(opcode, 0,
                                     static_cast<uint32_t>(std::max<int64_t>(0, left.count()))) == 0)
            throw CKelFailure(what + ": no reply of channel " + CArgumentText::OpcodeName(opcode) +
                                  " within " + std::to_string(kFirstReplyMs) + " ms",
                              KEL_STATUS_NO_DATA_AVAILABLE);
    }
}

void CStaticChannels::SetOutputs(const TBitBlock& outputs, CSignalWatch& signals,
                                 const std::string& what)
{
    // Overwritten in place, since the refresh sends from the address given at setup.
    std::copy(outputs.begin(), outputs.end(), m_outputs.begin());
    const KEL_STATUS status = KEL_RefreshChannel(m_session.Handle(), opcBIO);
    if (status != KEL_STATUS_SUCCESS)
        throw CKelFailure(what + ": refresh the outputs (opcBIO)", status);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstReplyMs);
    uint32_t replies = 0;
    // At least one reply is needed before comparing: BitIo starts from a zeroed block, which would
    // match a request for all outputs off without any word from the device.
    while (replies == 0 || Outputs() != outputs) {
        if (signals.Arrived())
            throw CKelFailure(what + ": interrupted by " + signals.Name());
        if (std::chrono::steady_clock::now() > end)
            throw CKelFailure(what + ": the device did not report the outputs within " +
                                  std::to_string(kFirstReplyMs) + " ms",
                              KEL_STATUS_NO_DATA_AVAILABLE);
        // Waits in slices of 100 ms, so that a signal or the deadline is noticed soon even when no
        // reply comes.
        replies = m_session.WaitForReplies(opcBIO, replies, 100);
    }
}

std::array<int32_t, cMaxStaticChannels> CStaticChannels::Values(uint32_t& probes) const
{
    std::array<int32_t, cMaxStaticChannels> values{};
    // Four bytes per value: a reply of 32 bytes covers 8 probes. Entries past that count stay 0
    // and are not measurements.
    probes = m_session.ReadStatic(opcRS, values.data(), sizeof values) / 4;
    return values;
}

std::array<uint8_t, cMaxBitIOBytes> CStaticChannels::BitIo() const
{
    std::array<uint8_t, cMaxBitIOBytes> block{};
    m_session.ReadStatic(opcBIO, block.data(), sizeof block);
    return block;
}

TBitBlock CStaticChannels::Inputs() const
{
    const auto block = BitIo();
    TBitBlock inputs{};
    std::copy_n(block.begin() + kInputOffset, inputs.size(), inputs.begin());
    return inputs;
}

TBitBlock CStaticChannels::Outputs() const
{
    const auto block = BitIo();
    TBitBlock outputs{};
    std::copy_n(block.begin(), outputs.size(), outputs.begin());
    return outputs;
}

std::array<uint8_t, cMaxStaticChannels> CStaticChannels::HardwareStatus(uint32_t& probes) const
{
    std::array<uint8_t, cMaxStaticChannels> status{};
    // One byte per probe here, so the length is the count without dividing.
    probes = m_session.ReadStatic(opcRHS, status.data(), sizeof status);
    return status;
}
