/*
 * Owns one device connection from opening to closing and offers static channels, commands and
 * counters on it. The constructor enumerates, opens, initialises and starts in that order, and a
 * failed step throws. Static channels report replies through a callback that counts them per
 * opcode; WaitForReplies sleeps on those counts. A mutex guards the counts between the callback
 * and the waiting caller.
 */
#include "CKelSession.h"

#include <chrono>

#include "CArgumentText.h"
#include "CKelDeviceList.h"
#include "CKelFailure.h"
#include "TOstrelConstants.h"
#include "cl_opcodes.h"

namespace {

void Check(KEL_STATUS status, const std::string& what)
{
    if (status != KEL_STATUS_SUCCESS)
        throw CKelFailure(what, status);
}

} // namespace

CKelSession::CKelSession(uint32_t number)
{
    // Each tag needs its way back to the session, because the callback receives nothing but the
    // tag's address.
    for (SChannelTag& tag : m_tags)
        tag.session = this;
    const CKelDeviceList list;
    Check(list.Status(), "enumerate devices");
    const std::string what = "open device " + std::to_string(number);
    // With two devices found, number 2 lands here. Should the open succeed all the same, the
    // device is closed again and the number is still refused.
    if (number >= list.Devices().size()) {
        // The library tells the status of a number beyond its list.
        Check(KEL_OpenDevice(number, &m_handle), what + " (" + std::to_string(list.Devices().size()) +
                                                     " found, numbered from 0)");
        Close();
        throw CKelFailure(what + ": " + std::to_string(list.Devices().size()) + " found, numbered from 0");
    }
    m_uniqueId = list.Devices()[number].uniqueId;
    Check(KEL_OpenDevice(number, &m_handle), what);
    // A destructor does not run for an object whose constructor throws, so the opened handle must
    // be released here.
    try {
        Check(KEL_InitDevice(m_handle), "initialise device " + std::to_string(number));
        Check(KEL_Start(m_handle, cSendPeriod, cDisconnectTimeout, cRetryCount, cResponseTimeOut),
              "start device " + std::to_string(number));
        m_started = true;
    } catch (...) {
        Close();
        throw;
    }
}

CKelSession::~CKelSession() { Close(); }

// Clearing the handle makes a second call harmless. KEL_Stop is called only after a successful
// start, and before the handle is closed.
void CKelSession::Close() noexcept
{
    if (m_handle == nullptr)
        return;
    if (m_started)
        KEL_Stop(m_handle);
    KEL_CloseDevice(m_handle);
    m_handle = nullptr;
}

void CKelSession::OnReply(uintptr_t value)
{
    auto* tag = reinterpret_cast<SChannelTag*>(value);
    CKelSession& session = *tag->session;
    {
        // The count changes under the same mutex that the waiter holds while testing it, so a
        // reply cannot slip in between its test and its sleep unnoticed.
        std::lock_guard<std::mutex> guard(session.m_mutex);
        ++tag->replies;
    }
    session.m_replied.notify_all();
}

void CKelSession::SetupStatic(uint8_t opcode, uint32_t sendSize, const void* send,
                              uint32_t receiveSize)
{
    Check(KEL_SetupStaticChannel(m_handle, opcode, sendSize, send, receiveSize),
          "set up static channel " + CArgumentText::OpcodeName(opcode));
    // The tag's address remains valid for the life of the session: the array is a member, and the
    // session can be neither copied nor moved.
    Check(KEL_SetNotificationCallback(m_handle, opcode, &CKelSession::OnReply,
                                      reinterpret_cast<uintptr_t>(&m_tags[opcode])),
          "notification of channel " + CArgumentText::OpcodeName(opcode));
}

uint32_t CKelSession::ReadStatic(uint8_t opcode, void* buffer, uint32_t size) const
{
    uint32_t count = 0;
    Check(KEL_ReadStatic(m_handle, opcode, size, buffer, &count), "read channel " + CArgumentText::OpcodeName(opcode));
    return count;
}

uint32_t CKelSession::WaitForReplies(uint8_t opcode, uint32_t seen, uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate filters out spurious wake-ups and replies of other channels, which share this
    // condition variable. A reply counted before the call ends the wait at once.
    m_replied.wait_for(lock, std::chrono::milliseconds(ms),
                       [&] { return m_tags[opcode].replies > seen; });
    return m_tags[opcode].replies;
}

KEL_STATUS CKelSession::Command(uint8_t opcode, const void* data, uint32_t size, std::string& reply,
                                uint32_t timeoutMs) const
{
    char received[cMaxStdBufSize];
    uint32_t count = 0;
    const KEL_STATUS status =
        KEL_WriteCommand(m_handle, opcode, size, data, sizeof received, received, &count, timeoutMs);
    // The reply is built by length, so zero bytes inside it survive, and a reported count above
    // the buffer size is cut to the buffer.
    reply.assign(received, count < sizeof received ? count : sizeof received);
    return status;
}

std::string CKelSession::TextCommand(uint8_t opcode, const std::string& text) const
{
    std::string reply;
    const KEL_STATUS status =
        Command(opcode, text.data(), static_cast<uint32_t>(text.size()), reply, cCmdTimeOut);
    Check(status, "command " + CArgumentText::OpcodeName(opcode) + " " + text);
    return reply;
}

uint32_t CKelSession::StatusWord() const
{
    std::string reply;
    // Gives the command a valid address to pass along with a size of 0.
    const uint8_t none = 0;
    Check(Command(cl_opcodes::opcRSW, &none, 0, reply, cCmdTimeOut), "status word (opcRSW)");
    if (reply.size() < 4)
        throw CKelFailure("status word (opcRSW): a reply of " + std::to_string(reply.size()) +
                          " bytes, 4 expected");
    uint32_t word = 0;
    // The first byte is the lowest: 78 56 34 12 gives 0x12, 0x1234, 0x123456 and finally
    // 0x12345678. The cast to uint8_t keeps a byte such as 0xFF from being sign-extended over the
    // upper bits.
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | static_cast<uint8_t>(reply[static_cast<size_t>(i)]);
    return word;
}

SKelCounters CKelSession::Counters() const
{
    SKelCounters c;
    // The call fills this array as well, but the result carries only the four totals.
    uint32_t byChannel[256] = {};
    Check(KEL_GetDeviceState(m_handle, &c.lastMessage, &c.sendErrors, &c.receiveErrors,
                             &c.discarded, byChannel, 0),
          "device state");
    return c;
}

std::string SKelCounters::Text() const
{
    return "last reply " + std::to_string(lastMessage) + " ms ago, send errors " +
           std::to_string(sendErrors) + ", reply errors " + std::to_string(receiveErrors) +
           ", records discarded " + std::to_string(discarded);
}

nlohmann::json SKelCounters::Json() const
{
    return {{"lastMessageMs", lastMessage},
            {"sendErrors", sendErrors},
            {"receiveErrors", receiveErrors},
            {"discarded", discarded}};
}
