// Base of every channel. A channel carries one device opcode (its channel number) and is held by
// its device, which calls every operation with the device's channel lock held. Inside, a channel
// takes its send lock, its receive lock, or the send lock and then the receive lock.
#pragma once

#include <cstdint>

#include "CKelBaseObj.h"
#include "CKelLock.h"
#include "CKelNotification.h"

enum : uint32_t {
    KEL_CHANNEL_STATIC = 1,
    KEL_CHANNEL_DYNAMIC = 3,
    KEL_CHANNEL_EXTENDED_DYNAMIC = 4,
    KEL_CHANNEL_COMMAND = 5,
};

class CKelBaseChannel : public CKelBaseObj {
public:
    CKelBaseChannel(uint32_t number, uint32_t type) : m_number(number), m_type(type) {}
    ~CKelBaseChannel() override;
    CKelBaseChannel(const CKelBaseChannel&) = delete;
    CKelBaseChannel& operator=(const CKelBaseChannel&) = delete;

    // Channels are never in the handle table; releasing one does nothing.
    KEL_STATUS Release(uint32_t) override { return KEL_STATUS_SUCCESS; }

    // Payload of one reply record; valid only during the call.
    virtual void OnRecord(const uint8_t* data, uint32_t length) = 0;
    // True when the channel takes part in the next frame.
    virtual bool IsActive() { return !m_idle; }

    // The snapshot of the outgoing block, valid until the next call or the channel's end;
    // KEL_STATUS_NO_DATA_AVAILABLE when there is nothing to send. Copies only after a change,
    // into the same storage unless the block has grown; KEL_STATUS_NO_RESOURCES when larger
    // storage cannot be had (the next call tries again).
    KEL_STATUS GetSendBlock(const uint8_t*& data, uint32_t& length);

    KEL_STATUS Read(uint32_t bufferSize, void* buffer, uint32_t& dataCount);
    KEL_STATUS Refresh();
    KEL_STATUS GetPosition(uint32_t& position) const;

    uint32_t Number() const { return m_number; }
    uint32_t Type() const { return m_type; }
    uint32_t ReceivedLength() const { return m_receivedLength; }
    CKelNotification& Notification() { return m_notification; }

protected:
    // Frees the channel's own copy of the outgoing block (not a caller's block) and the snapshot,
    // and forgets every outgoing block. Called with the send lock held.
    void FreeSendCopy();
    // Replaces the outgoing block by the channel's own copy of the caller's block, remembered
    // for Refresh. Called with the send lock held.
    KEL_STATUS CopySendBlock(uint32_t size, const void* source);
    // Copies a reply record to the start of the receive block, cut to its capacity; false when
    // there is no receive block. Called with the receive lock held.
    bool KeepReply(const uint8_t* data, uint32_t length);

    const uint32_t m_number;
    const uint32_t m_type;
    bool m_sendChanged = false;
    uint32_t m_sendLength = 0;
    const uint8_t* m_sendSource = nullptr;  // caller's block named at setup, for Refresh
    uint8_t* m_sendCopy = nullptr;          // the channel's own copy, when it has one
    const uint8_t* m_sendData = nullptr;    // the outgoing block: m_sendCopy or a caller's block
    uint8_t* m_snapshot = nullptr;
    uint32_t m_snapshotLength = 0;
    uint32_t m_snapshotCapacity = 0;  // bytes the snapshot's storage holds
    uint32_t m_receiveCapacity = 0;
    uint8_t* m_receiveBlock = nullptr;
    uint32_t m_receivedLength = 0;
    CKelLock m_sendLock;
    CKelLock m_receiveLock;
    bool m_idle = true;
    CKelNotification m_notification;
};
