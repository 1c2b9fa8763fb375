// One device on one link. The device object installs a receive callback through which the link
// hands it every byte received; the callback always runs under the provider lock, so after
// SetReceiveCallback(null, null) returns it is not running and is not called again.
#pragma once

#include <cstdint>
#include <memory>

#include "CKelBaseConnection.h"
#include "CKelLock.h"
#include "KelDll.h"
#include "KelFrame.h"

constexpr uint32_t KEL_UNIQUEID_FIELD = 40;
// The discovery frame's length.
constexpr uint32_t KEL_PROBE_LENGTH = KelFrame::kProbeLength;

// Plain function through which a provider hands received bytes to its device.
using ReceiveCallback = void (*)(const uint8_t* data, int32_t length, void* context);

class CKelBaseTransportProvider {
public:
    explicit CKelBaseTransportProvider(uint32_t busType) : m_busType(busType) {}
    virtual ~CKelBaseTransportProvider() = default;
    CKelBaseTransportProvider(const CKelBaseTransportProvider&) = delete;
    CKelBaseTransportProvider& operator=(const CKelBaseTransportProvider&) = delete;

    // (Re)allocates the send and receive buffers with the maximum sizes.
    virtual KEL_STATUS Open();
    // Frees the send and receive buffers.
    virtual void Close();
    // Before a frame is sent again (try index) and before every probe (probe number).
    virtual void PrepareRetry(uint8_t tryIndex) = 0;
    // A complete reply frame lies at the start of the device's receive buffer.
    virtual void FrameReceived(uint32_t heldBytes) = 0;
    KEL_STATUS GetFrameSizes(uint32_t& maxSend, uint32_t& maxReceive) const;
    // Sends one frame in one piece; KEL_STATUS_INVALID_PARAMS for null pointers or a frame longer
    // than the maximum send size.
    virtual KEL_STATUS Send(const uint8_t* data, int32_t length, uint32_t reserved,
                            uint32_t* sent) = 0;
    virtual KEL_STATUS StartReception() = 0;
    virtual KEL_STATUS StopReception() = 0;
    // Takes ownership of the record; KEL_STATUS_ALREADY_INITIALIZED if one is attached.
    KEL_STATUS SetConnection(CKelBaseConnection* connection);
    KEL_STATUS GetConnection(CKelBaseConnection*& connection) const;
    virtual KEL_STATUS SendProbe(uint8_t probeNumber) = 0;
    virtual KEL_STATUS CheckProbeReply() = 0;

    KEL_STATUS SetReceiveCallback(ReceiveCallback callback, void* context);
    // Hands received bytes to the installed callback, under the provider lock.
    void Deliver(const uint8_t* data, int32_t length);
    // Copies all 40 bytes of the id field; KEL_STATUS_NOT_INITIALIZED if no id was assigned.
    KEL_STATUS GetUniqueId(char* id) const;
    bool MatchesUniqueId(const char* text) const;
    // The unique id as text, or null before one was assigned; names the device in trace lines.
    const char* UniqueIdText() const { return m_idValid ? m_uniqueId : nullptr; }
    // Copies `id`, cut to 39 characters, into the zeroed 40-byte field and marks the id valid.
    void AssignUniqueId(const char* id);

    uint32_t BusType() const { return m_busType; }
    bool IdValid() const { return m_idValid; }
    bool InUse() const { return m_inUse; }
    void SetInUse(bool inUse) { m_inUse = inUse; }

protected:
    // Frees any earlier probe buffers and allocates them with the given sizes, which become the
    // maximum send and receive sizes. KEL_STATUS_NO_RESOURCES (neither buffer remains) on failure.
    KEL_STATUS AllocateProbeBuffers(uint32_t sendSize, uint32_t receiveSize);
    // The checks every link's Send makes before it touches the frame.
    KEL_STATUS CheckSendArguments(const uint8_t* data, int32_t length, const uint32_t* sent) const;
    // Writes the discovery frame into the probe transmit buffer (try index 0); false if the buffer
    // cannot hold it.
    bool WriteProbeFrame();
    // Before a probe is sent: keeps its number, prepares the link as for a retry and writes the
    // number into the frame's try index. False without a discovery frame to send.
    bool StampProbe(uint8_t probeNumber);
    // Whether a link may be set up with these sizes: the send size must hold the discovery frame,
    // and both must fit the signed 32-bit lengths that frames are handed on with.
    static bool UsableBufferSizes(uint32_t sendSize, uint32_t receiveSize);

    uint32_t m_busType;
    char m_uniqueId[KEL_UNIQUEID_FIELD] = {};
    bool m_idValid = false;
    bool m_inUse = false;
    ReceiveCallback m_callback = nullptr;
    void* m_callbackContext = nullptr;
    std::unique_ptr<uint8_t[]> m_probeTx;
    std::unique_ptr<uint8_t[]> m_probeRx;
    std::unique_ptr<uint8_t[]> m_sendBuffer;
    std::unique_ptr<uint8_t[]> m_receiveBuffer;
    uint32_t m_maxSend = 0;
    uint32_t m_maxReceive = 0;
    // Re-entrant, so that a link may hold it around Deliver.
    CKelLock m_lock;
    uint8_t m_probeNumber = 0;
    uint32_t m_probeLength = 0;
    std::unique_ptr<CKelBaseConnection> m_connection;
};
