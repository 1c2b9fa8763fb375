#include "UsbIpTestClient.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace simtest {

using Clock = std::chrono::steady_clock;

// Only the low 16 bits of v are written; PutBe32 relies on this for its second half. b must
// already hold at + 2 bytes, as [] does not check.
void PutBe16(Bytes& b, std::size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void PutBe32(Bytes& b, std::size_t at, uint32_t v)
{
    PutBe16(b, at, v >> 16);
    PutBe16(b, at + 2, v);
}

// at() throws std::out_of_range for a buffer that is too short, so a truncated reply is not read
// past its end.
uint16_t Be16At(const Bytes& b, std::size_t at) { return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1)); }

uint32_t Be32At(const Bytes& b, std::size_t at) { return static_cast<uint32_t>(Be16At(b, at)) << 16 | Be16At(b, at + 2); }

Bytes SubmitHeader(uint32_t seqnum, uint32_t devid, uint32_t direction, uint32_t endpoint, uint32_t length,
                   const Bytes& setup)
{
    // The vector starts zeroed, so the fields from 0x1C to 0x27, which are not set below, go out
    // as zero.
    Bytes header(48);
    PutBe32(header, 0x00, 1);
    PutBe32(header, 0x04, seqnum);
    PutBe32(header, 0x08, devid);
    PutBe32(header, 0x0C, direction);
    PutBe32(header, 0x10, endpoint);
    PutBe32(header, 0x14, direction == 1 ? 0x200 : 0);
    PutBe32(header, 0x18, length);
    // The setup bytes end exactly at 0x28 + 8 = 48; the cap keeps a longer vector inside the
    // header, and a shorter one leaves zeros.
    std::memcpy(header.data() + 0x28, setup.data(), std::min<std::size_t>(setup.size(), 8));
    return header;
}

// USB puts the low byte first, unlike the headers around it: a length of 0x0112 becomes 12 01.
Bytes SetupPacket(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    return {type,
            request,
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8)};
}

Bytes StrippedPackets(const Bytes& read)
{
    Bytes data;
    // The last packet may be short: 130 bytes split into 64, 64 and 2, which leaves 62 + 62 + 0 =
    // 124 data bytes.
    for (std::size_t at = 0; at < read.size(); at += 64) {
        const std::size_t end = std::min(at + 64, read.size());
        EXPECT_GE(end - at, 2u) << at;
        // EXPECT_GE lets the function go on, so this break is what stops the status bytes from
        // being read past the end.
        if (end - at < 2)
            break;
        EXPECT_EQ(read[at], 0x01) << at;
        EXPECT_EQ(read[at + 1], 0x60) << at;
        data.insert(data.end(), read.begin() + static_cast<long>(at + 2), read.begin() + static_cast<long>(end));
    }
    return data;
}

UsbIpTestClient::UsbIpTestClient(uint16_t port)
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    EXPECT_EQ(::connect(socket_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0);
    // Without Nagle's algorithm a small request leaves at once instead of waiting for earlier data
    // to be acknowledged.
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

UsbIpTestClient::~UsbIpTestClient() { ::close(socket_); }

void UsbIpTestClient::Send(const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; SIGPIPE would end the test process.
        const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;  // the server closed; the test sees it when it reads
        sent += static_cast<std::size_t>(n);
    }
}

void UsbIpTestClient::EndStream() { ::shutdown(socket_, SHUT_WR); }

std::optional<Bytes> UsbIpTestClient::Read(std::size_t n, std::chrono::milliseconds timeout)
{
    // One deadline covers the whole read, so a server that trickles bytes cannot stretch it. Bytes
    // received before a failure are dropped, so a message cannot be resumed. With n = 0 the result
    // is an empty vector and the socket is not touched.
    const auto deadline = Clock::now() + timeout;
    Bytes bytes(n);
    std::size_t got = 0;
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{socket_, POLLIN, 0};
        // left must be checked first, because poll takes a negative timeout as no limit.
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) != 1)
            return std::nullopt;
        const ssize_t r = ::recv(socket_, bytes.data() + got, n - got, 0);
        if (r <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(r);
    }
    return bytes;
}

bool UsbIpTestClient::ClosedByServer(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    uint8_t buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{socket_, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) != 1)
            return false;
        const ssize_t r = ::recv(socket_, buffer, sizeof buffer, 0);
        // Zero is an orderly end and a negative value an error such as a reset; both count as
        // closed.
        if (r <= 0)
            return true;
    }
}

Bytes UsbIpTestClient::DeviceListReply()
{
    Bytes request(8);
    PutBe16(request, 0, 0x0111);
    PutBe16(request, 2, 0x8005);
    Send(request);
    std::optional<Bytes> head = Read(12);
    if (!head)
        return {};
    Bytes reply = *head;
    const uint32_t count = Be32At(reply, 8);
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<Bytes> record = Read(312);
        if (!record)
            return reply;
        reply.insert(reply.end(), record->begin(), record->end());
        // Byte 0x137 is the last of the 312-byte record and gives the number of interfaces, each 4
        // bytes long: 2 interfaces mean 8 more bytes to read.
        std::optional<Bytes> interfaces = Read(4 * std::size_t{reply[reply.size() - 312 + 0x137]});
        if (!interfaces)
            return reply;
        reply.insert(reply.end(), interfaces->begin(), interfaces->end());
    }
    return reply;
}

uint32_t UsbIpTestClient::Import(const std::string& busId)
{
    Bytes request(40);
    PutBe16(request, 0, 0x0111);
    PutBe16(request, 2, 0x8003);
    std::memcpy(request.data() + 8, busId.data(), std::min<std::size_t>(busId.size(), 32));
    Send(request);
    std::optional<Bytes> header = Read(8);
    // This value stands for no reply at all, so it cannot pass for the success status 0.
    if (!header)
        return 0xFFFFFFFF;
    EXPECT_EQ(Be16At(*header, 0), 0x0111);
    EXPECT_EQ(Be16At(*header, 2), 0x0003);
    const uint32_t status = Be32At(*header, 4);
    // The record follows only a zero status; reading for it after a refusal would just use up the
    // time limit. If it does not arrive whole, record_ is empty and DevId gives 0.
    if (status == 0)
        record_ = Read(312).value_or(Bytes{});
    return status;
}

uint32_t UsbIpTestClient::DevId() const
{
    // Bus number in the upper half, device number in the lower: bus 1, device 2 gives 0x00010002.
    return record_.size() < 312 ? 0 : Be32At(record_, 0x120) << 16 | (Be32At(record_, 0x124) & 0xFFFF);
}

// Returns once the request is sent; the number returned is what WaitFor needs. The length goes
// into the header as given and is not compared with out.
uint32_t UsbIpTestClient::SubmitControl(const Bytes& setup, uint32_t length, bool in, const Bytes& out)
{
    Bytes message = SubmitHeader(++seqnum_, DevId(), in ? 1 : 0, 0, length, setup);
    message.insert(message.end(), out.begin(), out.end());
    if (in)
        inRequests_.insert(seqnum_);
    Send(message);
    return seqnum_;
}

uint32_t UsbIpTestClient::SubmitBulkIn(uint32_t length)
{
    Send(SubmitHeader(++seqnum_, DevId(), 1, 1, length));
    inRequests_.insert(seqnum_);
    return seqnum_;
}

uint32_t UsbIpTestClient::SubmitBulkOut(const Bytes& data)
{
    // Direction 0 keeps this number out of inRequests_, so a non-zero actual in its completion is
    // not taken as data to read.
    Bytes message = SubmitHeader(++seqnum_, DevId(), 0, 2, static_cast<uint32_t>(data.size()));
    message.insert(message.end(), data.begin(), data.end());
    Send(message);
    return seqnum_;
}

// The unlink has a number of its own, and its reply is awaited under command 4 with that number,
// not with target. target stays in inRequests_, so a completion that was already under way is
// still read with its data.
uint32_t UsbIpTestClient::Unlink(uint32_t target)
{
    Bytes message(48);
    PutBe32(message, 0x00, 2);
    PutBe32(message, 0x04, ++seqnum_);
    PutBe32(message, 0x08, DevId());
    PutBe32(message, 0x14, target);
    Send(message);
    return seqnum_;
}

std::optional<Completion> UsbIpTestClient::ReadCompletion(std::chrono::milliseconds timeout)
{
    std::optional<Bytes> header = Read(48, timeout);
    if (!header)
        return std::nullopt;
    Completion c;
    c.command = Be32At(*header, 0);
    c.seqnum = Be32At(*header, 4);
    // The status is a signed number sent as 32 bits: 0xFFFFFF98 becomes -104.
    c.status = static_cast<int32_t>(Be32At(*header, 0x14));
    c.actual = Be32At(*header, 0x18);
    // RET_SUBMIT carries no direction: the client knows which of its requests were IN.
    const bool in = c.command == 3 && inRequests_.erase(c.seqnum) == 1;
    if (in && c.actual > 0) {
        // The data gets the full timeout again, so one call may last up to twice the time given.
        std::optional<Bytes> data = Read(c.actual, timeout);
        if (!data)
            return std::nullopt;
        c.data = std::move(*data);
    }
    return c;
}

std::optional<Completion> UsbIpTestClient::Next(std::chrono::milliseconds timeout)
{
    if (!kept_.empty()) {
        Completion c = kept_.front();
        kept_.pop_front();
        return c;
    }
    return ReadCompletion(timeout);
}

std::optional<Completion> UsbIpTestClient::WaitFor(uint32_t command, uint32_t seqnum, std::chrono::milliseconds timeout)
{
    // A completion set aside earlier will not come over the socket again, so kept_ is searched
    // first.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->command == command && it->seqnum == seqnum) {
            Completion c = *it;
            kept_.erase(it);
            return c;
        }
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::optional<Completion> c = ReadCompletion(left);
        if (!c || (c->command == command && c->seqnum == seqnum))
            return c;
        // Appending keeps the order of arrival for Next.
        kept_.push_back(*c);
    }
}

Completion UsbIpTestClient::Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                                    const Bytes& out)
{
    const bool in = (type & 0x80) != 0;
    // Bit 7 of type selects IN. For OUT the URB header carries the size of out, while the setup
    // packet still carries length.
    const uint32_t seqnum = SubmitControl(SetupPacket(type, request, value, index, length), in ? length : static_cast<uint32_t>(out.size()), in, out);
    std::optional<Completion> c = WaitFor(3, seqnum);
    EXPECT_TRUE(c.has_value()) << "no completion of control request " << int{request};
    // Without a completion the test has already failed, and the caller gets command 0 instead of
    // 3, though its status also reads 0.
    return c.value_or(Completion{});
}

} // namespace simtest
