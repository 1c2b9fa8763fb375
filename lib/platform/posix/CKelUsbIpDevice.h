// One USB device imported from a USB/IP server: the connection that carries its URBs, and the
// thread that reads what the server sends back. Every handle open on the device shares it.
//
// The server is not trusted: a reply for a request never made, data longer than asked for, an
// unknown command or a message that stalls half-way make the device count as removed, as does
// the connection closing. Then every outstanding request ends with KEL_USB_DEVICE_REMOVED, and
// so does every later one. The protocol has no time-outs of its own, so the driver bounds what
// it waits for: a control request, an unlink and the rest of a begun message each have a limit,
// past which the server counts as gone.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "CKelEvent.h"
#include "CKelOverlapped.h"
#include "CKelTcpStream.h"

// A device on a server: the server's host:port and the device's bus id there.
struct SKelUsbIpLocation {
    std::string host;
    uint16_t port = 0;
    std::string busId;
    bool operator==(const SKelUsbIpLocation&) const = default;
};

// What identifies a device to its users.
struct SKelUsbIpIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;  // empty without a serial-number string
};

// One transfer to submit. `endpoint` is the endpoint address (bit 7 for IN, 0 for control).
struct SKelUrb {
    uint8_t endpoint = 0;
    bool in = false;
    uint8_t setup[8] = {};
    uint8_t* data = nullptr;
    uint32_t length = 0;
    CKelOverlapped* overlapped = nullptr;
    const void* owner = nullptr;  // the handle it was submitted through
};

class CKelUsbIpDevice {
public:
    static constexpr uint32_t kConnectTimeoutMs = 3000;
    static constexpr uint32_t kMessageTimeoutMs = 3000;
    static constexpr uint32_t kControlTimeoutMs = 5000;
    static constexpr uint32_t kUnlinkTimeoutMs = 3000;
    static constexpr uint32_t kSlots = 64;
    // Unlink's endpoint for all endpoints.
    static constexpr uint8_t kAnyEndpoint = 0xFF;

    CKelUsbIpDevice() = default;
    ~CKelUsbIpDevice();
    CKelUsbIpDevice(const CKelUsbIpDevice&) = delete;
    CKelUsbIpDevice& operator=(const CKelUsbIpDevice&) = delete;

    // Imports the device and reads its identity; 0, or the system code of the failure.
    uint32_t Import(const SKelUsbIpLocation& location);

    // Accepted (KEL_ERROR_IO_PENDING: the overlapped record completes later), or refused with
    // a code (KEL_USB_DEVICE_REMOVED once the device is gone).
    uint32_t Submit(const SKelUrb& urb);
    // Unlinks the owner's outstanding transfers (any endpoint when `endpoint` is 0xFF).
    void Unlink(const void* owner, uint8_t endpoint);
    // A handle goes: its transfers are unlinked and, should they still end, touch nothing of it.
    void Forget(const void* owner);
    // A control transfer, waited for (within kControlTimeoutMs); 0 or a code.
    uint32_t Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length,
                     uint32_t& transferred);

    bool IsRemoved() const;
    const SKelUsbIpLocation& Location() const { return m_location; }
    const SKelUsbIpIdentity& Identity() const { return m_identity; }
    // Whether a configuration was selected already; the first selection sets it.
    bool SelectConfiguration();
    void ClearConfiguration();

private:
    struct Slot {
        bool used = false;
        uint32_t seqnum = 0;
        uint32_t unlinkSeqnum = 0;  // 0: not unlinked
        uint64_t deadlineNs = KEL_NO_DEADLINE;
        SKelUrb urb;
    };
    struct PendingUnlink {
        uint32_t seqnum = 0;  // 0: free
        uint64_t deadlineNs = 0;
    };

    uint32_t ReadImportReply(const SKelUsbIpLocation& location);
    void ReadIdentity();
    void Receive();
    bool ReceiveOne();
    bool ReceiveSubmitReply(const uint8_t* header);
    bool ReceiveUnlinkReply(const uint8_t* header);
    bool Drain(uint32_t length, uint64_t deadlineNs);
    uint64_t NextDeadline() const;
    Slot* FindSlot(uint32_t seqnum);
    void Finish(Slot& slot, uint32_t status, uint32_t transferred);
    // Marks the device removed and ends every outstanding transfer (under the table lock).
    void FailAll();
    void Drop();
    bool SendUnlinks(const void* owner, uint8_t endpoint, bool forget);
    void WriteHeader(uint8_t* header, uint32_t command, uint32_t seqnum) const;

    SKelUsbIpLocation m_location;
    SKelUsbIpIdentity m_identity;
    uint32_t m_devId = 0;
    CKelTcpStream m_stream;
    CKelEvent m_closing;  // set once, never reset: ends every wait on the connection
    std::thread m_receiver;
    std::mutex m_sendLock;  // taken before m_tableLock
    mutable std::mutex m_tableLock;
    bool m_removed = false;
    bool m_configured = false;
    uint32_t m_lastSeqnum = 0;
    Slot m_slots[kSlots];
    PendingUnlink m_unlinks[kSlots];
};

// The status of a finished transfer from the server's (negative errno) status.
uint32_t KelUsbIpStatusToCode(int32_t status);
