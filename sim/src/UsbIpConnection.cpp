/*
 * Serves one USB/IP client over a TCP socket. Received bytes collect in input_ until MessageLength
 * finds a whole message, which Handle then carries out. While chip_ is null only device list and
 * import requests are understood; a successful import sets chip_, and from then on only submit and
 * unlink are. Replies collect in output_ and leave through Flush. A false from Receive or Flush
 * means the connection is over.
 */
#include "UsbIpConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "UsbIpWire.h"

namespace ostrelsim {

using namespace wire;

namespace {

// Holds the largest submit MessageLength accepts, so an unfinished one still leaves room; a recv
// of size 0 would return 0 and look like a closed connection.
constexpr std::size_t kInputCapacity = usbip::kUrbHeaderSize + usbip::kMaxTransfer;
// Reads per wake-up, so that one busy client does not starve the others.
constexpr int kReadsPerTurn = 16;
// Output the client has not read beyond which nothing more is read from it.
constexpr std::size_t kOutputBackPressure = 1 << 20;
constexpr uint32_t kNoIsochronousPackets = 0xFFFFFFFF;
constexpr uint32_t kMaxEndpoint = 15;

} // namespace

// Takes over the socket, which the destructor closes.
UsbIpConnection::UsbIpConnection(int socket) : socket_(socket), input_(std::make_unique<uint8_t[]>(kInputCapacity)) {}

UsbIpConnection::~UsbIpConnection() { ::close(socket_); }

// Asked before each read, not each message, so the messages of one read can still push the output
// past the limit.
bool UsbIpConnection::WantsInput() const { return !finishing_ && output_.Pending() < kOutputBackPressure; }

bool UsbIpConnection::Receive(UsbIpDirectory& directory, uint64_t now)
{
    for (int turn = 0; turn < kReadsPerTurn && WantsInput(); ++turn) {
        const ssize_t n = ::recv(socket_, input_.get() + inputSize_, kInputCapacity - inputSize_, MSG_DONTWAIT);
        if (n == 0)
            return false;
        // Nothing to read or an interrupted call keeps the connection; other errors end it.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        inputSize_ += static_cast<std::size_t>(n);
        std::size_t start = 0;
        std::size_t length = 0;
        // One read may bring several messages. Each is measured anew, because an import changes
        // how the bytes after it are read.
        while (!finishing_) {
            if (!MessageLength(input_.get() + start, inputSize_ - start, length)) {
                if (chip_ != nullptr)
                    ++chip_->Counted().protocolErrors;
                return false;
            }
            // Length 0 means the header is still incomplete; either way the rest waits for more
            // bytes.
            if (length == 0 || inputSize_ - start < length)
                break;
            if (!Handle(input_.get() + start, directory, now))
                return false;
            start += length;
        }
        // Moves the unfinished tail to the front; the ranges may overlap, hence memmove. Pointers
        // into handled messages are stale from here on.
        std::memmove(input_.get(), input_.get() + start, inputSize_ - start);
        inputSize_ -= start;
    }
    return true;
}

bool UsbIpConnection::MessageLength(const uint8_t* data, std::size_t available, std::size_t& length) const
{
    length = 0;
    if (chip_ == nullptr) {
        if (available < usbip::kOpHeaderSize)
            return true;
        if (GetBe16(data) != usbip::kVersion)
            return false;
        const uint16_t code = GetBe16(data + 2);
        if (code == usbip::kReqDevlist)
            length = usbip::kOpHeaderSize;
        else if (code == usbip::kReqImport)
            length = usbip::kImportRequestSize;
        // An unknown code leaves length at 0, which is reported as an error.
        return length != 0;
    }
    if (available < usbip::kUrbHeaderSize)
        return true;
    const uint32_t command = GetBe32(data);
    if (command == usbip::kCmdUnlink) {
        length = usbip::kUrbHeaderSize;
        return true;
    }
    if (command != usbip::kCmdSubmit)
        return false;
    const usbip::Submit submit = usbip::ParseSubmit(data);
    // The client chooses this length, so it is limited before it counts towards the message size.
    if (submit.direction > usbip::kDirIn || submit.length > usbip::kMaxTransfer)
        return false;
    // An OUT submit of 64 bytes is the header plus 64; an IN submit of 64 is the header alone, as
    // its length only says how much is wanted back.
    length = usbip::kUrbHeaderSize + (submit.direction == usbip::kDirOut ? submit.length : 0);
    return true;
}

bool UsbIpConnection::Handle(const uint8_t* message, UsbIpDirectory& directory, uint64_t now)
{
    if (chip_ == nullptr) {
        if (GetBe16(message + 2) == usbip::kReqDevlist) {
            directory.WriteDeviceList(output_);
            // The connection ends after the list, but only once Flush has sent all of it.
            finishing_ = true;
        } else {
            HandleImport(message, directory, now);
        }
        return true;
    }
    if (GetBe32(message) == usbip::kCmdUnlink) {
        // Offset 4 holds the unlink's own sequence number, offset 0x14 that of the submit to
        // withdraw.
        chip_->Unlink(GetBe32(message + 4), GetBe32(message + 0x14), now);
        return true;
    }
    if (HandleSubmit(message, now))
        return true;
    ++chip_->Counted().protocolErrors;
    return false;
}

void UsbIpConnection::HandleImport(const uint8_t* message, UsbIpDirectory& directory, uint64_t now)
{
    const char* busId = reinterpret_cast<const char*>(message + usbip::kOpHeaderSize);
    uint32_t status = usbip::kOk;
    // The bus id may fill its field without a terminating zero, so strnlen stops at the field's
    // end.
    chip_ = directory.Import(busId, strnlen(busId, usbip::kBusIdSize), *this, output_, now, status);
    // Reserved for the longer, successful reply; a refusal commits only the header.
    uint8_t* reply = output_.Reserve(usbip::kOpHeaderSize + usbip::kDeviceRecordSize);
    usbip::PutOpHeader(reply, usbip::kRepImport, chip_ != nullptr ? usbip::kOk : status);
    if (chip_ == nullptr) {
        output_.Commit(usbip::kOpHeaderSize, 0);
        finishing_ = true;
        return;
    }
    chip_->WriteDeviceRecord(reply + usbip::kOpHeaderSize);
    output_.Commit(usbip::kOpHeaderSize + usbip::kDeviceRecordSize, 0);
}

bool UsbIpConnection::HandleSubmit(const uint8_t* message, uint64_t now)
{
    const usbip::Submit submit = usbip::ParseSubmit(message);
    // A submit for another device, an endpoint above 15 or isochronous packets makes Handle count
    // a protocol error and end the connection.
    if (submit.devid != chip_->DevId() || submit.endpoint > kMaxEndpoint ||
        (submit.packets != 0 && submit.packets != kNoIsochronousPackets))
        return false;
    // The pointer behind the header is payload for an OUT submit only; for IN, those bytes are not
    // part of this message.
    return chip_->Submit(submit, message + usbip::kUrbHeaderSize, now);
}

bool UsbIpConnection::Flush(uint64_t now)
{
    if (!output_.Flush(socket_, now))
        return false;
    // A finishing connection lives on until its last output is gone.
    return !(finishing_ && output_.Pending() == 0);
}

} // namespace ostrelsim
