#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FtdiChip.h"
#include "UsbIpOutput.h"

namespace ostrelsim {

class UsbIpConnection;

// What a connection asks of the server before it carries URBs.
class UsbIpDirectory {
public:
    virtual ~UsbIpDirectory() = default;
    // The count and the records of REP_DEVLIST, after its header.
    virtual void WriteDeviceList(UsbIpOutput& output) = 0;
    // The device named by a REQ_IMPORT bus id, attached to the importer's output; null with the
    // refusal's status.
    virtual FtdiChip* Import(const char* busId, std::size_t length, UsbIpConnection& importer, UsbIpOutput& output,
                             uint64_t now, uint32_t& status) = 0;

protected:
    UsbIpDirectory() = default;
    UsbIpDirectory(const UsbIpDirectory&) = default;
    UsbIpDirectory& operator=(const UsbIpDirectory&) = default;
};

// One client's TCP connection: first one device-list or import request, then, after an import, the
// URBs of the imported device. Every message is checked before it is used; anything malformed or
// unknown ends the connection.
class UsbIpConnection {
public:
    explicit UsbIpConnection(int socket);
    ~UsbIpConnection();
    UsbIpConnection(const UsbIpConnection&) = delete;
    UsbIpConnection& operator=(const UsbIpConnection&) = delete;

    int Socket() const { return socket_; }
    FtdiChip* Imported() const { return chip_; }

    // Reads what arrived and handles every whole message; false when the connection is to close.
    bool Receive(UsbIpDirectory& directory, uint64_t now);
    // Sends what may leave; false when the connection is to close (the socket failed, or the last
    // reply of a device-list or refused import has gone).
    bool Flush(uint64_t now);
    // False while the client has not read what it was sent, so that it cannot pile up replies.
    bool WantsInput() const;
    bool WantsOutput(uint64_t now) { return output_.Sendable(now); }
    bool NextDue(uint64_t& due) const { return output_.NextDue(due); }

private:
    // The length of the message at data once its header is there (0: more header needed); false
    // for a message that is malformed or unknown.
    bool MessageLength(const uint8_t* data, std::size_t available, std::size_t& length) const;
    bool Handle(const uint8_t* message, UsbIpDirectory& directory, uint64_t now);
    void HandleImport(const uint8_t* message, UsbIpDirectory& directory, uint64_t now);
    bool HandleSubmit(const uint8_t* message, uint64_t now);

    int socket_;
    std::unique_ptr<uint8_t[]> input_;
    std::size_t inputSize_ = 0;
    UsbIpOutput output_;
    FtdiChip* chip_ = nullptr;
    bool finishing_ = false;  // the last reply is written: close once it has gone
};

} // namespace ostrelsim
