#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ostrelsim/Module.h"

// A host written for these tests from the frame format alone: 8-byte header (start mark 0x5A, record
// count, total length BE, try echo flag, try index, sequence number BE), 6-byte record headers
// (channel, reserved, payload length BE, payload offset BE), payloads packed behind them.
namespace simtest {

using Bytes = std::vector<uint8_t>;

struct Record {
    uint8_t channel = 0;
    Bytes payload;
    bool operator==(const Record&) const = default;
};

Bytes Text(const std::string& text);
std::string AsText(const Bytes& bytes);
Bytes BuildFrame(uint16_t sequence, const std::vector<Record>& records, uint8_t tryIndex = 0);
Bytes ProbeFrame(uint8_t probeNumber);

struct Reply {
    uint8_t tryEcho = 0;
    uint8_t tryIndex = 0;
    uint16_t sequence = 0;
    std::vector<Record> records;
};
// Checks the reply's header and packing as a host would; nullopt when it is not a well-formed frame
// filling the datagram exactly.
std::optional<Reply> ParseReply(const Bytes& datagram);

uint32_t Le32(const uint8_t* p);
uint32_t Be32(const uint8_t* p);
uint16_t Be16(const uint8_t* p);

class SimClient {
public:
    SimClient(const std::string& address, uint16_t port);
    ~SimClient();
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    void Send(const Bytes& datagram) const;
    // The next datagram, or nullopt after the timeout.
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Sends a request and returns its parsed reply (fails the test when none comes or it is malformed).
    Reply Exchange(uint16_t sequence, const std::vector<Record>& records, uint8_t tryIndex = 0) const;

private:
    int socket_ = -1;
};

// A simulated device refuses to listen outside loopback unless allowed, and on what is not IPv4 text.
template <typename Device, typename Settings>
void ExpectOnlyLoopbackAddresses()
{
    for (const char* address : {"10.1.2.3", "0.0.0.0", "localhost", "::1"}) {
        Settings settings;
        settings.address = address;
        Device device{settings};
        EXPECT_THROW(device.Start(), std::invalid_argument) << address;
    }
}

// A clock the test steps by hand.
class ManualClock {
public:
    ostrelsim::Clock Function() { return [this] { return now_.load(); }; }
    void AdvanceMs(double ms) { now_ += static_cast<uint64_t>(ms * 1e6); }

private:
    std::atomic<uint64_t> now_{1'000'000'000};
};

} // namespace simtest
