/*
 * Builds request frames, parses reply frames and carries both over a connected UDP socket.
 * Exchange joins the parts: it builds and sends a request, waits for one datagram, parses it and
 * checks its sequence number and record count. The frame functions touch no socket, so tests over
 * another transport can use them on their own byte streams.
 */
#include "SimClient.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace simtest {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(Be16(p)) << 16 | Be16(p + 2); }

uint32_t Le32(const uint8_t* p)
{
    // Each byte is widened before its shift: p[3] << 24 on a plain int would reach the sign bit
    // from 0x80 up.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

Bytes BuildFrame(uint16_t sequence, const std::vector<Record>& records, uint8_t tryIndex)
{
    Bytes frame(8 + 6 * records.size());
    // Payloads start right behind the headers, so one record puts its payload at 8 + 6 = 14.
    std::size_t offset = frame.size();
    frame[0] = 0x5A;
    frame[1] = static_cast<uint8_t>(records.size());
    frame[5] = tryIndex;
    frame[6] = static_cast<uint8_t>(sequence >> 8);
    frame[7] = static_cast<uint8_t>(sequence);
    for (std::size_t i = 0; i < records.size(); ++i) {
        uint8_t* header = frame.data() + 8 + 6 * i;
        const std::size_t length = records[i].payload.size();
        header[0] = records[i].channel;
        header[2] = static_cast<uint8_t>(length >> 8);
        header[3] = static_cast<uint8_t>(length);
        header[4] = static_cast<uint8_t>(offset >> 8);
        header[5] = static_cast<uint8_t>(offset);
        offset += length;
    }
    for (const Record& record : records)
        frame.insert(frame.end(), record.payload.begin(), record.payload.end());
    // The total is known only once the payloads are in; two bytes hold at most 65535.
    frame[2] = static_cast<uint8_t>(frame.size() >> 8);
    frame[3] = static_cast<uint8_t>(frame.size());
    return frame;
}

// Fourteen bytes with an empty payload. The payload offset stays 0, where BuildFrame would write
// 14.
Bytes ProbeFrame(uint8_t probeNumber) { return {0x5A, 0x01, 0x00, 0x0E, 0x00, probeNumber, 0x00, 0x01,
                                               0x01, 0x00, 0x00, 0x00, 0x00, 0x00}; }

std::optional<Reply> ParseReply(const Bytes& d)
{
    // The size test comes first, so the header bytes read after it exist.
    if (d.size() < 8 || d[0] != 0x5A || Be16(&d[2]) != d.size())
        return std::nullopt;
    Reply reply;
    reply.tryEcho = d[4];
    reply.tryIndex = d[5];
    reply.sequence = Be16(&d[6]);
    std::size_t expected = 8 + 6 * std::size_t{d[1]};
    // The record headers must fit before the loop reads them.
    if (expected > d.size())
        return std::nullopt;
    for (std::size_t i = 0; i < d[1]; ++i) {
        const uint8_t* header = &d[8 + 6 * i];
        const std::size_t length = Be16(header + 2);
        // Each payload must begin exactly where the one before ended, which rules out gaps and
        // overlaps.
        if (Be16(header + 4) != expected || expected + length > d.size())
            return std::nullopt;
        reply.records.push_back({header[0], Bytes(d.begin() + static_cast<long>(expected),
                                                  d.begin() + static_cast<long>(expected + length))});
        expected += length;
    }
    if (expected != d.size())
        return std::nullopt;
    return reply;
}

SimClient::SimClient(const std::string& address, uint16_t port)
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
    // Connecting a UDP socket fixes the peer: send needs no address and datagrams from other
    // senders are dropped.
    EXPECT_EQ(::connect(socket_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0);
}

SimClient::~SimClient() { ::close(socket_); }

void SimClient::Send(const Bytes& datagram) const
{
    EXPECT_EQ(::send(socket_, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
}

std::optional<Bytes> SimClient::Receive(std::chrono::milliseconds timeout) const
{
    pollfd fd{socket_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1)
        return std::nullopt;
    // Larger than any UDP payload over IPv4, so recv cannot truncate a datagram.
    Bytes buffer(65536);
    const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
    if (n < 0)
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

Reply SimClient::Exchange(uint16_t sequence, const std::vector<Record>& records, uint8_t tryIndex) const
{
    Send(BuildFrame(sequence, records, tryIndex));
    const std::optional<Bytes> datagram = Receive();
    EXPECT_TRUE(datagram.has_value()) << "no reply to sequence " << sequence;
    // ASSERT macros need a void function, so the failure is recorded above and an empty reply
    // returned here.
    if (!datagram)
        return {};
    const std::optional<Reply> reply = ParseReply(*datagram);
    EXPECT_TRUE(reply.has_value()) << "malformed reply to sequence " << sequence;
    if (!reply)
        return {};
    EXPECT_EQ(reply->sequence, sequence);
    EXPECT_EQ(reply->records.size(), records.size());
    return *reply;
}

} // namespace simtest
