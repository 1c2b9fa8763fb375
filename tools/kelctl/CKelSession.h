// One device, opened and started as the demo connects: enumerate, open device N, initialise and
// start the exchange with the demo's timing. The session stops and closes the device on every
// way out, a failure or a signal included.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "KelDll.h"

// The link counters of KEL_GetDeviceState.
struct SKelCounters {
    uint32_t lastMessage = 0;
    uint32_t sendErrors = 0;
    uint32_t receiveErrors = 0;
    uint32_t discarded = 0;

    // "last reply 0 ms ago, send errors 0, reply errors 0, records discarded 0"
    std::string Text() const;
    nlohmann::json Json() const;
};

class CKelSession {
public:
    // Throws CKelFailure naming the step that failed.
    explicit CKelSession(uint32_t number);
    ~CKelSession();
    CKelSession(const CKelSession&) = delete;
    CKelSession& operator=(const CKelSession&) = delete;

    KEL_HANDLE Handle() const { return m_handle; }
    const std::string& UniqueId() const { return m_uniqueId; }

    // A static channel whose replies are counted (see WaitForReplies).
    void SetupStatic(uint8_t opcode, uint32_t sendSize, const void* send, uint32_t receiveSize);
    // The latest reply block of a static channel; its size.
    uint32_t ReadStatic(uint8_t opcode, void* buffer, uint32_t size) const;
    // Waits until the channel has replied more than `seen` times; the count then, or `seen` when
    // `ms` passed first.
    uint32_t WaitForReplies(uint8_t opcode, uint32_t seen, uint32_t ms);

    // One command; the status of KEL_WriteCommand, the reply in `reply`.
    KEL_STATUS Command(uint8_t opcode, const void* data, uint32_t size, std::string& reply,
                       uint32_t timeoutMs) const;
    // A text command with the demo's time-out; throws when no reply came.
    std::string TextCommand(uint8_t opcode, const std::string& text) const;
    // The measurement status word (opcRSW); throws when no reply came.
    uint32_t StatusWord() const;

    SKelCounters Counters() const;

private:
    static void OnReply(uintptr_t self);
    void Close() noexcept;

    KEL_HANDLE m_handle = nullptr;
    bool m_started = false;
    std::string m_uniqueId;
    std::mutex m_mutex;
    std::condition_variable m_replied;
    // The callback's user value names one of these: the session and the channel that replied.
    struct SChannelTag {
        CKelSession* session = nullptr;
        uint32_t replies = 0;
    };
    std::array<SChannelTag, 256> m_tags{};
};
