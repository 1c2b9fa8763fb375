/*
 * Relays UDP datagrams between a host and a module on the loopback address, passing the host's on
 * unchanged and letting a callback alter the record payloads in the module's replies. The
 * constructor opens the sockets and starts a thread that stays in Run until the destructor wakes
 * it through an eventfd. The callback can be exchanged meanwhile, so a mutex guards it.
 */
#include "ReplyRewritingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Big-endian. The casts to uint8_t prevent sign extension: bytes 01 F4 give 500. The caller makes
// sure that at + 1 is inside the string.
uint16_t Get16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

// Keeps the low 16 bits, so a value above 65535 would be cut.
void Put16(std::string& b, size_t at, size_t value)
{
    b[at] = static_cast<char>((value >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(value & 0xFF);
}

} // namespace

ReplyRewritingProxy::ReplyRewritingProxy(uint16_t modulePort, Rewrite rewrite) : rewrite_(std::move(rewrite))
{
    hostSide_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    moduleSide_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_CLOEXEC);
    sockaddr_in host = Loopback(0);
    sockaddr_in module = Loopback(modulePort);
    // The host side binds to port 0 and gets a free port. Connecting the module side fixes its
    // peer: send needs no address, and datagrams from other senders are not received.
    if (hostSide_ < 0 || moduleSide_ < 0 || wake_ < 0 ||
        bind(hostSide_, reinterpret_cast<sockaddr*>(&host), sizeof host) != 0 ||
        connect(moduleSide_, reinterpret_cast<sockaddr*>(&module), sizeof module) != 0)
        throw std::runtime_error("proxy sockets");
    socklen_t length = sizeof host;
    getsockname(hostSide_, reinterpret_cast<sockaddr*>(&host), &length);
    port_ = ntohs(host.sin_port);
    // Started last, since Run uses the sockets and the eventfd at once.
    thread_ = std::thread([this] { Run(); });
}

ReplyRewritingProxy::~ReplyRewritingProxy()
{
    // An eventfd takes an 8-byte number; a nonzero one makes it readable and ends the poll, which
    // has no timeout.
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
    }
    // Join before closing, so that Run never polls a closed descriptor.
    thread_.join();
    close(hostSide_);
    close(moduleSide_);
    close(wake_);
}

std::string ReplyRewritingProxy::Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

// Waits for a frame being rewritten and applies from the next one. The callback runs under the
// same mutex and must not call this itself.
void ReplyRewritingProxy::SetRewrite(Rewrite rewrite)
{
    std::lock_guard<std::mutex> guard(mutex_);
    rewrite_ = std::move(rewrite);
}

void ReplyRewritingProxy::Run()
{
    sockaddr_in lastHost{};
    bool haveHost = false;
    // Larger than any UDP payload over IPv4, so no datagram is cut.
    std::vector<char> buffer(65536);
    for (;;) {
        pollfd fds[3] = {{hostSide_, POLLIN, 0}, {moduleSide_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0)
            continue;
        // Checked first, so stopping takes precedence over datagrams still waiting.
        if (fds[2].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(hostSide_, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n >= 0) {
                // Replies go to whoever sent last; a reply arriving before any host datagram is
                // dropped.
                lastHost = from;
                haveHost = true;
                send(moduleSide_, buffer.data(), static_cast<size_t>(n), 0);
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = recv(moduleSide_, buffer.data(), buffer.size(), 0);
            if (n >= 0 && haveHost) {
                const std::string reply = RewriteFrame(std::string(buffer.data(), static_cast<size_t>(n)));
                sendto(hostSide_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&lastHost),
                       sizeof lastHost);
            }
        }
    }
}

// Expects an 8-byte header with the record count at byte 1 and the total length at 2, then 6 bytes
// per record with length at +2 and offset at +4. Anything else passes unchanged. If a single
// 4-byte payload grows to 10, its offset stays 14, its length becomes 10 and the total goes from
// 18 to 24.
std::string ReplyRewritingProxy::RewriteFrame(const std::string& frame)
{
    if (frame.size() < 8 || static_cast<uint8_t>(frame[0]) != 0x5A)
        return frame;
    const size_t records = static_cast<uint8_t>(frame[1]);
    const size_t total = Get16(frame, 2);
    // Keeps the record headers read below within the frame: two records need a total of at least
    // 20.
    if (total > frame.size() || 8 + 6 * records > total)
        return frame;
    std::vector<std::string> payloads;
    for (size_t i = 0; i < records; ++i) {
        const size_t header = 8 + 6 * i;
        const size_t length = Get16(frame, header + 2);
        const size_t offset = Get16(frame, header + 4);
        // Both are 16-bit values held in size_t, so the sum cannot wrap.
        if (offset + length > total)
            return frame;
        payloads.push_back(frame.substr(offset, length));
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (rewrite_)
            for (size_t i = 0; i < records; ++i)
                rewrite_(static_cast<uint8_t>(frame[8 + 6 * i]), payloads[i]);
    }
    std::string out = frame.substr(0, 8 + 6 * records);
    // Payloads are packed in record order right behind the headers, so gaps between them and bytes
    // beyond the old total disappear.
    size_t offset = out.size();
    for (size_t i = 0; i < records; ++i) {
        Put16(out, 8 + 6 * i + 2, payloads[i].size());
        Put16(out, 8 + 6 * i + 4, offset);
        offset += payloads[i].size();
    }
    for (const std::string& payload : payloads)
        out += payload;
    // The total is written last, once all payloads are appended.
    Put16(out, 2, out.size());
    return out;
}
