/*
 * Speaks USB/IP over a blocking TCP connection to exchange request frames with a virtual FTDI
 * device. The constructor imports the device, sets its latency timer and queues bulk IN reads; the
 * object is usable only if it got that far. Request builds a frame and submits it as an OUT
 * transfer, then AwaitReply lets ReadOne take completions until m_reply holds a whole frame. All
 * of it shares m_seqnum and m_lastNoData, so one request must be answered before the next is sent.
 */
#include "CBareUsbIpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "BenchClock.h"
#include "CBenchCycle.h"

namespace {

constexpr uint32_t kReadSize = 800;
constexpr int kReads = 10;
constexpr uint32_t kFrameHeader = 8;
constexpr uint32_t kRecordHeader = 6;
constexpr uint32_t kMaxFrame = 0xFFFF;
constexpr uint8_t kStaticChannel = 0x40;
constexpr uint8_t kRecordingChannel = 0x60;
constexpr uint64_t kRecordLimitNs = 120'000'000'000;
const uint8_t kSelector = 0;
// The library's static channel request: one selector byte.
const CBareUsbIpClient::SRecord kStaticRecord = {kStaticChannel, &kSelector, 1};

// Stores the most significant byte first, the order of both the USB/IP headers and the request
// frames.
void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint32_t Get16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

CBareUsbIpClient::CBareUsbIpClient(uint16_t port, uint8_t latencyMs)
    : m_in(kReadSize), m_frame(kMaxFrame)
{
    // Room for the largest frame and the read that completes it, so no exchange allocates.
    m_reply.reserve(kMaxFrame + kReadSize);
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int one = 1;
    // Without this, Nagle's algorithm could hold back a small message until earlier data is
    // acknowledged, which would distort the timings.
    setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    // The import request is an 8-byte header and a 32-byte bus id, padded with the zeros of the
    // initializer.
    uint8_t request[40] = {0x01, 0x11, 0x80, 0x03};
    std::memcpy(request + 8, "1-1", 3);
    uint8_t reply[8 + 312];
    if (send(m_socket, request, sizeof request, 0) != sizeof request ||
        !ReadExact(reply, sizeof reply) || Get32(reply + 4) != 0)
        return;
    // The device id packs the bus number into the high half and the device number into the low
    // half: bus 1, device 2 gives 0x00010002.
    m_devId = (Get32(reply + 8 + 0x120) & 0xFFFF) << 16 | (Get32(reply + 8 + 0x124) & 0xFFFF);
    // A control transfer's setup packet, with the latency in the low byte of its value field.
    const uint8_t latency[8] = {0x40, 9, latencyMs, 0, 0, 0, 0, 0};
    Submit(0, false, nullptr, 0, latency);
    // Submit has just advanced m_seqnum, so this is the number of the latency request. ReadOne
    // needs it to expect no data behind that completion.
    m_lastNoData = m_seqnum;
    if (!ReadOne())
        return;
    // Queued ahead of any request, so the device has somewhere to put a reply at once. ReadOne
    // replaces each read it consumes, which keeps the number constant.
    for (int i = 0; i < kReads; ++i)
        Submit(1, true, nullptr, kReadSize);
    m_ready = true;
}

CBareUsbIpClient::~CBareUsbIpClient()
{
    close(m_socket);
}

bool CBareUsbIpClient::ReadExact(void* data, size_t length)
{
    // MSG_WAITALL blocks until the full length is there; a smaller count means an error, a signal
    // or a closed connection.
    return recv(m_socket, data, length, MSG_WAITALL) == static_cast<ssize_t>(length);
}

void CBareUsbIpClient::Submit(uint32_t endpoint, bool in, const uint8_t* data, uint32_t length,
                              const uint8_t* setup)
{
    uint8_t header[48] = {};
    Put32(header, 1);
    Put32(header + 4, ++m_seqnum);
    Put32(header + 8, m_devId);
    Put32(header + 0x0C, in ? 1 : 0);
    Put32(header + 0x10, endpoint);
    Put32(header + 0x14, in ? 0x200 : 0);
    Put32(header + 0x18, length);
    if (setup != nullptr)
        std::memcpy(header + 0x28, setup, 8);
    // For an IN transfer the second piece is empty, as its bytes come back with the completion.
    // Otherwise header and payload leave in a single call without being joined in a buffer first.
    iovec pieces[2] = {{header, sizeof header}, {const_cast<uint8_t*>(data), in ? 0 : length}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    sendmsg(m_socket, &message, MSG_NOSIGNAL);
}

bool CBareUsbIpClient::ReadOne()
{
    uint8_t header[48];
    if (!ReadExact(header, sizeof header))
        return false;
    // The completion of a write also reports an actual length, the bytes sent, though none follow
    // it. Its sequence number therefore decides, not the length; reading a payload there would
    // swallow the next header.
    const uint32_t actual = Get32(header + 0x18);
    // Only the bulk IN reads carry data; the others were submitted with no IN data.
    if (Get32(header) != 3 || actual == 0 || Get32(header + 4) == m_lastNoData)
        return Get32(header) == 3 || Get32(header) == 4;
    if (actual > m_in.size() || !ReadExact(m_in.data(), actual))
        return false;
    // Each 64-byte USB packet opens with two status bytes and carries up to 62 of data. A read of
    // 100 bytes yields 62 and then 34, so 96 in all; a read of just the two status bytes yields
    // nothing.
    for (uint32_t offset = 0; actual - offset > 2;) {
        offset += 2;
        const uint32_t piece = actual - offset < 62 ? actual - offset : 62;
        m_reply.insert(m_reply.end(), m_in.begin() + offset, m_in.begin() + offset + piece);
        offset += piece;
    }
    Submit(1, true, nullptr, kReadSize);
    return true;
}

bool CBareUsbIpClient::Request(const SRecord* records, uint32_t count)
{
    // The frame header keeps the record count in one byte.
    if (count == 0 || count > 255)
        return false;
    if (++m_sequence < 10)
        m_sequence = 10;
    // Payloads are packed behind all the record headers, and total is both the next payload's
    // offset and the size so far. A single one-byte record gets offset 14 and a frame of 15 bytes.
    uint32_t total = kFrameHeader + kRecordHeader * count;
    for (uint32_t i = 0; i < count; ++i) {
        // Written as a subtraction so that a huge length cannot wrap. Even 255 headers take only
        // 1538 bytes, so total stays below the buffer size.
        if (records[i].length > m_frame.size() - total)
            return false;
        uint8_t* header = m_frame.data() + kFrameHeader + kRecordHeader * i;
        header[0] = records[i].channel;
        header[1] = 0;
        Put16(header + 2, records[i].length);
        Put16(header + 4, total);
        std::memcpy(m_frame.data() + total, records[i].data, records[i].length);
        total += records[i].length;
    }
    const uint8_t head[kFrameHeader] = {0x5A, static_cast<uint8_t>(count), 0, 0, 0, 0, 0, 0};
    std::memcpy(m_frame.data(), head, sizeof head);
    Put16(m_frame.data() + 2, total);
    Put16(m_frame.data() + 6, m_sequence);
    Submit(2, false, m_frame.data(), total);
    m_lastNoData = m_seqnum;
    return true;
}

bool CBareUsbIpClient::AwaitReply()
{
    m_reply.clear();
    // The frame length sits in bytes 2 and 3, so it can be consulted only once four bytes are
    // there. A frame may need several reads.
    while (m_reply.size() < 4 || m_reply.size() < Get16(m_reply.data() + 2))
        if (!ReadOne())
            return false;
    return true;
}

// Valid only after a successful AwaitReply, which guarantees that m_reply holds the total bytes
// its header states. Every header and payload is checked against that total before use, and a
// reply without a usable recording record counts as 0.
uint64_t CBareUsbIpClient::RecordingValues() const
{
    const uint32_t total = Get16(m_reply.data() + 2);
    const uint32_t count = total >= kFrameHeader ? m_reply[1] : 0;
    for (uint32_t i = 0; i < count && kFrameHeader + kRecordHeader * (i + 1) <= total; ++i) {
        const uint8_t* header = m_reply.data() + kFrameHeader + kRecordHeader * i;
        const uint32_t length = Get16(header + 2);
        const uint32_t offset = Get16(header + 4);
        // First value index (4 bytes), values per block and blocks (2 each), then the values.
        if (header[0] == kRecordingChannel && length >= 8 && offset + length <= total)
            return uint64_t{Get16(m_reply.data() + offset + 4)} * Get16(m_reply.data() + offset + 6);
    }
    return 0;
}

double CBareUsbIpClient::RoundTrips(uint32_t count)
{
    const uint64_t start = BenchNowNs();
    for (uint32_t i = 0; i < count; ++i) {
        // A failed exchange makes the whole result 0 rather than a rate over fewer round trips.
        if (!Request(&kStaticRecord, 1) || !AwaitReply())
            return 0;
    }
    return count * 1e9 / static_cast<double>(BenchNowNs() - start);
}

void CBareUsbIpClient::Cycles(uint32_t count, std::vector<uint64_t>& arrivals)
{
    CBenchCycle cycle;
    for (uint32_t i = 0; i < count; ++i) {
        cycle.Wait();
        // A failure ends the run early, and the caller can tell by `arrivals` having grown by less
        // than `count`.
        if (!Request(&kStaticRecord, 1) || !AwaitReply())
            return;
        arrivals.push_back(BenchNowNs());
    }
}

bool CBareUsbIpClient::Command(uint8_t opcode, const std::string& text)
{
    // The record only points at the text; Request copies it into the frame before it returns.
    const SRecord record = {opcode, text.data(), static_cast<uint32_t>(text.size())};
    return Request(&record, 1) && AwaitReply();
}

bool CBareUsbIpClient::Record(const std::vector<SRecord>& records, uint64_t wanted)
{
    const uint64_t start = BenchNowNs();
    uint64_t received = 0;
    while (received < wanted) {
        // The limit of 120 s covers the whole recording, not one reply, and is checked after each
        // reply. It ends a run whose replies keep coming without values.
        if (!Request(records.data(), static_cast<uint32_t>(records.size())) || !AwaitReply() ||
            BenchNowNs() - start > kRecordLimitNs)
            return false;
        received += RecordingValues();
    }
    return true;
}
