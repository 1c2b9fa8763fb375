// kel-bench-responder: the bare peer that the benchmark's library runs and its bare loops share.
// It answers every request at once (or after --delay-us), on one or more UDP sockets bound to
// 127.0.0.1, and writes the arrival time of every request (CLOCK_MONOTONIC ns) to a shared log
// that the benchmark reads while it runs, so that both sides are timed at the same point.
//
//   kel-bench-responder --log FILE [--ports N] [--capacity C] [--delay-us D]
//                       [--probes P] [--frame-size S]
//
// Replies carry 4 bytes per record, but a record for channel 0x60 gets a full extended dynamic
// record: P blocks of as many 4-byte values as fit a frame of S bytes, the value index running
// on per socket. A probe (sequence number 1) is echoed, which makes a valid probe reply. It
// prints "ports p1 p2 ..." once it serves, and ends when its standard input closes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchLog.h"

namespace {

struct SOptions {
    std::string log;
    uint32_t ports = 1;
    uint64_t capacity = 1 << 20;
    uint32_t delayUs = 0;
    uint32_t probes = 3;
    uint32_t frameSize = 800;
};

bool ParseOptions(int argc, char** argv, SOptions& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
        if (name == "--log")
            options.log = argv[i + 1];
        else if (name == "--ports")
            options.ports = static_cast<uint32_t>(value);
        else if (name == "--capacity")
            options.capacity = value;
        else if (name == "--delay-us")
            options.delayUs = static_cast<uint32_t>(value);
        else if (name == "--probes")
            options.probes = static_cast<uint32_t>(value);
        else if (name == "--frame-size")
            options.frameSize = static_cast<uint32_t>(value);
        else
            return false;
    }
    return !options.log.empty() && options.ports >= 1 && options.ports <= kBenchMaxPorts &&
           options.probes >= 1 && options.frameSize >= 64 && options.frameSize <= 65535;
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

// Builds the reply to `request` in `reply` (room for the frame size); its length, 0 for none.
size_t BuildReply(const uint8_t* request, size_t length, const SOptions& options,
                  uint32_t& valueIndex, uint8_t* reply)
{
    const size_t records = request[1];
    const size_t headers = 8 + 6 * records;
    if (length < headers || request[0] != 0x5A)
        return 0;
    std::memcpy(reply, request, 8);
    reply[4] = 0;
    size_t offset = headers;
    for (size_t i = 0; i < records; ++i) {
        uint8_t* header = reply + 8 + 6 * i;
        header[0] = request[8 + 6 * i];
        header[1] = 0;
        size_t payload = 4;
        if (header[0] == kBenchRecordChannel && records == 1) {
            const uint32_t perBlock = BenchValuesPerReply(options.probes, options.frameSize);
            payload = 8 + size_t{4} * perBlock * options.probes;
            Put32(reply + offset, valueIndex);
            Put16(reply + offset + 4, perBlock);
            Put16(reply + offset + 6, options.probes);
            std::memset(reply + offset + 8, 0x11, payload - 8);
            valueIndex += perBlock;
        } else {
            std::memset(reply + offset, 0, 4);
        }
        Put16(header + 2, static_cast<uint32_t>(payload));
        Put16(header + 4, static_cast<uint32_t>(offset));
        offset += payload;
    }
    Put16(reply + 2, static_cast<uint32_t>(offset));
    return offset;
}

void Delay(uint32_t us)
{
    if (us == 0)
        return;
    const timespec ts{0, static_cast<long>(us) * 1000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

int OpenSocket(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

void Answer(int fd, uint32_t index, const SOptions& options, CBenchLog& log, uint32_t& valueIndex,
            std::vector<uint8_t>& request, std::vector<uint8_t>& reply)
{
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(fd, request.data(), request.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 8)
        return;
    const uint64_t arrival = BenchNowNs();
    const bool probe = request[6] == 0 && request[7] == 1;
    const size_t length =
        probe ? static_cast<size_t>(n)
              : BuildReply(request.data(), static_cast<size_t>(n), options, valueIndex,
                           reply.data());
    if (!probe)
        log.Append(index, arrival);
    Delay(options.delayUs);
    sendto(fd, probe ? request.data() : reply.data(), length, 0,
           reinterpret_cast<sockaddr*>(&from), fromLength);
}

}  // namespace

int main(int argc, char** argv)
{
    SOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: kel-bench-responder --log FILE [--ports N] [--capacity C] "
                             "[--delay-us D] [--probes P] [--frame-size S]\n");
        return 2;
    }
    prctl(PR_SET_TIMERSLACK, 1UL);
    CBenchLog log;
    if (!log.Create(options.log.c_str(), options.ports, options.capacity)) {
        std::fprintf(stderr, "kel-bench-responder: cannot create %s\n", options.log.c_str());
        return 1;
    }
    std::vector<pollfd> fds(options.ports + 1);
    std::printf("ports");
    for (uint32_t i = 0; i < options.ports; ++i) {
        uint16_t port = 0;
        fds[i] = {OpenSocket(port), POLLIN, 0};
        if (fds[i].fd < 0)
            return 1;
        std::printf(" %u", port);
    }
    std::printf("\n");
    std::fflush(stdout);
    fds[options.ports] = {STDIN_FILENO, POLLIN, 0};
    std::vector<uint32_t> valueIndex(options.ports, 0);
    std::vector<uint8_t> request(65536);
    std::vector<uint8_t> reply(options.frameSize);
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[options.ports].revents != 0)
            return 0;
        for (uint32_t i = 0; i < options.ports; ++i) {
            if ((fds[i].revents & POLLIN) != 0)
                Answer(fds[i].fd, i, options, log, valueIndex[i], request, reply);
        }
    }
}
