// The stand-in driver's USB/IP message parser on any server: a scripted server on loopback
// answers the import and then each message of the driver with the next piece of the input,
// while the driver imports the device, reads its identity and runs a bulk IN read, a bulk OUT
// write and an unlink. Whatever the server sends, nothing is written outside the caller's
// buffers and every transfer ends once the server has gone.
//
// Input: pieces of [length (2)][bytes]: the first answers the import request, each next one
// the driver's next message (or, when none comes within a moment, follows the one before).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "CKelOverlapped.h"
#include "CKelUsbIpDevice.h"
#include "FuzzGuardedBuffer.h"
#include "FuzzPieces.h"
#include "KelUsbCodes.h"

namespace {

constexpr int kMessageWaitMs = 2;
constexpr size_t kMaxPieces = 12;

void Expect(bool condition)
{
    if (!condition)
        std::abort();
}

class Listener {
public:
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        Expect(m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
               listen(m_fd, 4) == 0 &&
               getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(m_fd); }
    int Fd() const { return m_fd; }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Waits a moment for the driver's next message and takes whatever of it has come; false once
// the driver has closed the connection.
bool TakeMessage(int fd, int waitMs)
{
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, waitMs) <= 0)
        return true;
    uint8_t bytes[4096];
    return recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0;
}

void Serve(int listener, const std::vector<std::vector<uint8_t>>& pieces)
{
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    Expect(fd >= 0);
    bool open = TakeMessage(fd, 5000);  // the import request
    for (const auto& piece : pieces) {
        if (!open || send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
            break;
        open = TakeMessage(fd, kMessageWaitMs);
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

// A bulk transfer through the device, with its caller buffer between guards.
struct Transfer {
    FuzzGuardedBuffer buffer{64};
    CKelOverlapped done;
    bool submitted = false;

    void Submit(CKelUsbIpDevice& device, uint8_t endpoint, bool in)
    {
        SKelUrb urb;
        urb.endpoint = endpoint;
        urb.in = in;
        urb.data = buffer.Data();
        urb.length = buffer.Size();
        urb.overlapped = &done;
        urb.owner = this;
        submitted = device.Submit(urb) == KEL_ERROR_IO_PENDING;
    }
    void Finish()
    {
        if (submitted) {
            done.WaitDone();
            Expect(done.Transferred() <= buffer.Size());
        }
        buffer.Check();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Listener listener;
    std::vector<std::vector<uint8_t>> pieces;
    FuzzPieces split(data, size);
    const uint8_t* piece = nullptr;
    size_t length = 0;
    while (pieces.size() < kMaxPieces && split.Next(piece, length))
        pieces.emplace_back(piece, piece + length);
    std::thread server(Serve, listener.Fd(), std::cref(pieces));
    {
        // The device goes first: its connection closing ends the server's script.
        Transfer in, out;
        CKelUsbIpDevice device;
        if (device.Import({"127.0.0.1", listener.Port(), "1-1"}) == 0) {
            Expect(device.Identity().serial.size() < 128);
            in.Submit(device, 0x81, true);
            out.Submit(device, 0x02, false);
            device.Unlink(&in, 0x81);
            in.Finish();
            out.Finish();
            device.Forget(&in);
            device.Forget(&out);
        }
    }
    server.join();
    return 0;
}
