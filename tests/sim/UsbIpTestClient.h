#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A USB/IP client written for these tests from the protocol alone (big-endian headers: 8 bytes for
// the device list and import, 48 bytes for URBs), blocking with time limits.
namespace simtest {

using Bytes = std::vector<uint8_t>;

void PutBe16(Bytes& b, std::size_t at, uint32_t v);
void PutBe32(Bytes& b, std::size_t at, uint32_t v);
uint16_t Be16At(const Bytes& b, std::size_t at);
uint32_t Be32At(const Bytes& b, std::size_t at);

// A CMD_SUBMIT header; setup is the raw 8-byte setup packet for endpoint 0.
Bytes SubmitHeader(uint32_t seqnum, uint32_t devid, uint32_t direction, uint32_t endpoint, uint32_t length,
                   const Bytes& setup = Bytes(8));
Bytes SetupPacket(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);

// The data bytes of a bulk IN read: every 64-byte packet with its two status bytes taken off. Fails
// the test for a packet that does not start with the modem status 0x01 0x60.
Bytes StrippedPackets(const Bytes& read);

struct Completion {
    uint32_t command = 0;  // 3 RET_SUBMIT, 4 RET_UNLINK
    uint32_t seqnum = 0;
    int32_t status = 0;
    uint32_t actual = 0;
    Bytes data;            // IN data of a RET_SUBMIT
};

class UsbIpTestClient {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

    explicit UsbIpTestClient(uint16_t port);
    ~UsbIpTestClient();
    UsbIpTestClient(const UsbIpTestClient&) = delete;
    UsbIpTestClient& operator=(const UsbIpTestClient&) = delete;

    void Send(const Bytes& bytes);
    // Ends the client's side of the stream; the server still may send.
    void EndStream();
    // Exactly n bytes, or nullopt when the connection ends or the time runs out first.
    std::optional<Bytes> Read(std::size_t n, std::chrono::milliseconds timeout = kWait);
    // True when the server closes the connection within the time (anything it sends before is read).
    bool ClosedByServer(std::chrono::milliseconds timeout = kWait);

    // OP_REQ_DEVLIST: the whole reply (header, count, records); the server then closes.
    Bytes DeviceListReply();
    // OP_REQ_IMPORT: the reply's status; on success the device record is kept and URBs may follow.
    uint32_t Import(const std::string& busId);
    const Bytes& ImportedRecord() const { return record_; }
    uint32_t DevId() const;

    uint32_t SubmitControl(const Bytes& setup, uint32_t length, bool in, const Bytes& out = {});
    uint32_t SubmitBulkIn(uint32_t length);
    uint32_t SubmitBulkOut(const Bytes& data);
    uint32_t Unlink(uint32_t target);
    // The next completion from the server.
    std::optional<Completion> Next(std::chrono::milliseconds timeout = kWait);
    // The completion of one request (others that come first are kept for Next).
    std::optional<Completion> WaitFor(uint32_t command, uint32_t seqnum, std::chrono::milliseconds timeout = kWait);
    // A control transfer and its completion.
    Completion Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                       const Bytes& out = {});

private:
    std::optional<Completion> ReadCompletion(std::chrono::milliseconds timeout);

    int socket_ = -1;
    uint32_t seqnum_ = 0;
    Bytes record_;
    std::deque<Completion> kept_;
    std::set<uint32_t> inRequests_;  // IN requests not yet completed
};

} // namespace simtest
