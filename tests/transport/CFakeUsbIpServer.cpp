/*
 * Plays a USB/IP server on a loopback port, with devices and answers controlled by a test. One
 * thread accepts connections and gives each its own thread, which reads one operation and either
 * lists the devices or imports one. An imported connection stays open and handles submits and
 * unlinks until reading or sending fails. Bulk IN requests and the bytes queued by the test wait
 * in two lists, and AnswerIn pairs them whichever side comes first. m_lock guards the shared
 * state, m_changed wakes a waiting test, and m_sendLock keeps replies whole.
 */
#include "CFakeUsbIpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Writes in network byte order: 0x12345678 is stored as 12 34 56 78. The vector must already reach
// `at` + 4, since nothing is grown here.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* p)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit when shifted by 24.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Loops because TCP may deliver the bytes in pieces. False means that the peer closed or an error
// came before `length` bytes arrived.
bool ReadAll(int fd, void* data, size_t length)
{
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t got = ::recv(fd, p, length, 0);
        if (got <= 0)
            return false;
        p += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

std::vector<uint8_t> DeviceRecord(const CFakeUsbIpServer::Device& device)
{
    std::vector<uint8_t> record(312, 0);
    // The next field starts at 0x120, which leaves 32 bytes for the bus id. The zero fill supplies
    // its terminator, so the id may have at most 31 characters.
    std::memcpy(record.data() + 0x100, device.busId.data(), device.busId.size());
    Put32(record, 0x120, 1);
    Put32(record, 0x124, 2);
    Put32(record, 0x128, 2);
    Put16(record, 0x12C, device.vendorId);
    Put16(record, 0x12E, device.productId);
    Put16(record, 0x130, 0x0600);
    record[0x135] = 1;
    record[0x136] = 1;
    record[0x137] = 1;
    return record;
}

std::vector<uint8_t> OpHeader(uint16_t code, uint32_t status)
{
    std::vector<uint8_t> header(8, 0);
    Put16(header, 0, 0x0111);
    Put16(header, 2, code);
    Put32(header, 4, status);
    return header;
}

// The answer of the device to a control request.
std::vector<uint8_t> ControlAnswer(const uint8_t* setup, const CFakeUsbIpServer::Device& device)
{
    // Setup packets use USB's little-endian order, unlike the USB/IP headers around them.
    const uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    std::vector<uint8_t> data;
    // A standard GET_DESCRIPTOR request, with the descriptor type in the high byte of its value
    // field: 1 is the device, 3 a string.
    if (setup[0] == 0x80 && setup[1] == 6 && setup[3] == 1) {
        data = {18, 1, 0x00, 0x02, 0, 0, 0, 64,
                static_cast<uint8_t>(device.vendorId), static_cast<uint8_t>(device.vendorId >> 8),
                static_cast<uint8_t>(device.productId),
                static_cast<uint8_t>(device.productId >> 8), 0x00, 0x06, 1, 2,
                static_cast<uint8_t>(device.serial.empty() ? 0 : 3), 1};
    } else if (setup[0] == 0x80 && setup[1] == 6 && setup[3] == 3) {
        // The length byte counts the two header bytes and two for each character, so a serial of 8
        // characters gives 18. The index asked for is not looked at: any string request gets the
        // serial.
        data.push_back(static_cast<uint8_t>(2 + 2 * device.serial.size()));
        data.push_back(3);
        for (char c : device.serial) {
            data.push_back(static_cast<uint8_t>(c));
            data.push_back(0);
        }
    } else if ((setup[0] & 0x80) != 0) {
        // Other requests that read from the device get filler of the full length asked for.
        // Requests that write to it leave `data` empty.
        data.assign(length, 0x10);
    }
    // A host may ask for just the start of a descriptor: 8 of the 18 bytes, for instance.
    if (data.size() > length)
        data.resize(length);
    return data;
}

}  // namespace

// `actualLength` is separate from the data because the reply to an OUT request reports the bytes
// taken but carries none.
std::vector<uint8_t> CFakeUsbIpServer::RetSubmit(uint32_t seqnum, int32_t status,
                                                 const std::vector<uint8_t>& data,
                                                 uint32_t actualLength)
{
    std::vector<uint8_t> reply(48, 0);
    Put32(reply, 0, 3);
    Put32(reply, 4, seqnum);
    Put32(reply, 0x14, static_cast<uint32_t>(status));
    Put32(reply, 0x18, actualLength);
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
}

// The port is left at 0, so the system picks a free one and getsockname reads it back. The
// accepting thread starts last, when the listener is ready.
CFakeUsbIpServer::CFakeUsbIpServer(std::vector<Device> devices) : m_devices(std::move(devices))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

// Shutting the sockets down wakes the threads blocked in recv and accept. The acceptor is joined
// first, as it alone adds to m_connections. The joins happen without m_lock, which Serve needs in
// order to finish.
CFakeUsbIpServer::~CFakeUsbIpServer()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    for (std::thread& t : m_connections)
        t.join();
    ::close(m_listener);
}

std::string CFakeUsbIpServer::Endpoint() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

void CFakeUsbIpServer::Accept()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> guard(m_lock);
        // A connection accepted while the destructor runs is closed at once, since the
        // destructor's pass over m_fds may already be over.
        if (fd < 0 || m_stopping) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // Recorded under the same lock as the thread's creation, so the fd is in the list before
        // Serve can look for it.
        m_fds.push_back(fd);
        m_connections.emplace_back([this, fd] { Serve(fd); });
    }
}

bool CFakeUsbIpServer::SendAll(int fd, const std::vector<uint8_t>& bytes)
{
    // A test calling QueueIn and the connection's own thread may send on the same socket, and
    // without this lock their replies could mix.
    std::lock_guard<std::mutex> guard(m_sendLock);
    // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
    // test process.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

void CFakeUsbIpServer::Serve(int fd)
{
    uint8_t header[8];
    if (ReadAll(fd, header, sizeof header)) {
        const uint16_t code = static_cast<uint16_t>(header[2] << 8 | header[3]);
        if (code == 0x8005) {
            std::vector<uint8_t> reply = OpHeader(0x0005, 0);
            std::vector<const Device*> listed;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // An imported device is left out, as a real server does.
                if (m_seen.activeImports == 0)
                    for (const Device& d : m_devices)
                        listed.push_back(&d);
            }
            // Eight bytes of header and four for the count of devices.
            reply.resize(12, 0);
            Put32(reply, 8, static_cast<uint32_t>(listed.size()));
            for (const Device* d : listed) {
                const std::vector<uint8_t> record = DeviceRecord(*d);
                reply.insert(reply.end(), record.begin(), record.end());
                // The list adds this one four-byte interface entry after each device, in keeping
                // with the interface count of 1 in the record. The import reply has none.
                reply.insert(reply.end(), {0xFF, 0xFF, 0xFF, 0});
            }
            SendAll(fd, reply);
        } else if (code == 0x8003) {
            char busId[32] = {};
            if (ReadAll(fd, busId, sizeof busId)) {
                // The id arrives padded with zeros to 32 bytes, and strnlen also copes with one
                // that fills the field without a terminator.
                const auto device = std::find_if(
                    m_devices.begin(), m_devices.end(),
                    [&](const Device& d) { return d.busId == std::string(busId, strnlen(busId, 32)); });
                if (device != m_devices.end())
                    ServeImport(fd, *device);
                else
                    SendAll(fd, OpHeader(0x0003, 4));
            }
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(m_lock);
    // Taken out of the list before the close and under the same lock, so the destructor cannot
    // shut down a number the system has since reused.
    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), fd));
    ::close(fd);
    m_changed.notify_all();
}

bool CFakeUsbIpServer::ServeImport(int fd, const Device& device)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Counted before the reply is sent, so a client that has its import reply can rely on the
        // import showing in State.
        ++m_seen.activeImports;
        ++m_seen.importsEver;
        m_importFd = fd;
        m_changed.notify_all();
    }
    std::vector<uint8_t> reply = OpHeader(0x0003, 0);
    const std::vector<uint8_t> record = DeviceRecord(device);
    reply.insert(reply.end(), record.begin(), record.end());
    bool open = SendAll(fd, reply);
    uint8_t header[48];
    while (open && ReadAll(fd, header, sizeof header))
        open = HandleSubmit(fd, header, device);
    std::lock_guard<std::mutex> guard(m_lock);
    --m_seen.activeImports;
    // A newer import may have put its own fd here, and that one must stay.
    if (m_importFd == fd)
        m_importFd = -1;
    // Requests still waiting belong to a closed connection. Bytes in m_inQueue are kept for a
    // later import.
    m_pendingIn.clear();
    m_changed.notify_all();
    return true;
}

// Reads the rest of one command and answers it or leaves it pending. False ends the import.
bool CFakeUsbIpServer::HandleSubmit(int fd, const uint8_t* header, const Device& device)
{
    const uint32_t command = Get32(header);
    const uint32_t seqnum = Get32(header + 4);
    if (command == 2) {
        const uint32_t target = Get32(header + 0x14);
        bool cancelled = false;
        bool answer = true;
        int delayMs = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_seen.unlinks;
            answer = m_answerUnlinks;
            delayMs = m_unlinkDelayMs;
            const auto it = std::find_if(m_pendingIn.begin(), m_pendingIn.end(),
                                         [&](const Submit& s) { return s.seqnum == target; });
            // Removing the request here keeps AnswerIn from answering it later, so it gets either
            // data or a cancellation, not both.
            if (it != m_pendingIn.end()) {
                m_pendingIn.erase(it);
                cancelled = true;
            }
            m_changed.notify_all();
        }
        // The unlink stays counted in `unlinks` but not in `unlinksAnswered`, and the connection
        // goes on.
        if (!answer)
            return true;
        // Slept without m_lock, so the test can go on using the server. This connection reads no
        // further command meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_seen.unlinksAnswered;
        }
        std::vector<uint8_t> reply(48, 0);
        Put32(reply, 0, 4);
        Put32(reply, 4, seqnum);
        // -104 is -ECONNRESET on Linux and reports a cancelled request. 0 means that the target
        // was no longer pending.
        Put32(reply, 0x14, cancelled ? static_cast<uint32_t>(-104) : 0);
        return SendAll(fd, reply);
    }
    if (command != 1)
        return false;
    Submit submit;
    submit.seqnum = seqnum;
    submit.in = Get32(header + 0x0C) == 1;
    submit.endpoint = Get32(header + 0x10);
    submit.length = Get32(header + 0x18);
    std::memcpy(submit.setup, header + 0x28, 8);
    // The data of an OUT request follows its header directly and must be read now, or it would be
    // taken for the next header.
    std::vector<uint8_t> out(submit.in ? 0 : submit.length);
    if (!out.empty() && !ReadAll(fd, out.data(), out.size()))
        return false;
    submit.data = out;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.submits.push_back(submit);
        m_changed.notify_all();
    }
    if (submit.endpoint == 0) {
        const std::vector<uint8_t> data = ControlAnswer(submit.setup, device);
        // An OUT control request is reported as taken in full, with no data in the reply.
        return SendAll(fd, RetSubmit(seqnum, 0, data, static_cast<uint32_t>(submit.in ? data.size() : submit.length)));
    }
    BulkHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied under the lock and called outside it, so a handler may itself call methods that
        // take m_lock.
        handler = m_bulkHandler;
    }
    // An empty answer closes the connection.
    const RawSender send = [this, fd](const std::vector<uint8_t>& raw) {
        if (raw.empty())
            ::shutdown(fd, SHUT_RDWR);
        else
            SendAll(fd, raw);
    };
    // True from the handler means that it has dealt with the request. Otherwise the default
    // handling below applies.
    if (handler && handler(submit, send))
        return true;
    if (!submit.in) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_seen.out.insert(m_seen.out.end(), out.begin(), out.end());
            m_changed.notify_all();
        }
        return SendAll(fd, RetSubmit(seqnum, 0, {}, submit.length));
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pendingIn.push_back(submit);
    }
    // Answers at once if the test has queued bytes already. If not, the request waits for QueueIn.
    AnswerIn(fd);
    return true;
}

// Pairs the oldest request with the oldest queued bytes until one list is empty. Both are removed
// under a single lock, so two threads here cannot answer the same request, and the lock is
// released before sending.
void CFakeUsbIpServer::AnswerIn(int fd)
{
    for (;;) {
        Submit submit;
        std::vector<uint8_t> data;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_pendingIn.empty() || m_inQueue.empty())
                return;
            submit = m_pendingIn.front();
            m_pendingIn.erase(m_pendingIn.begin());
            data = std::move(m_inQueue.front());
            m_inQueue.erase(m_inQueue.begin());
        }
        // What does not fit is dropped, not kept for the next request: 64 queued bytes against a
        // request for 16 send 16.
        if (data.size() > submit.length)
            data.resize(submit.length);
        SendAll(fd, RetSubmit(submit.seqnum, 0, data, static_cast<uint32_t>(data.size())));
    }
}

void CFakeUsbIpServer::QueueIn(std::vector<uint8_t> bytes)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_inQueue.push_back(std::move(bytes));
        // Without an import the fd stays -1 and the bytes wait for a later request.
        if (m_seen.activeImports > 0)
            fd = m_importFd;
    }
    if (fd >= 0)
        AnswerIn(fd);
}

void CFakeUsbIpServer::SetBulkHandler(BulkHandler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bulkHandler = std::move(handler);
}

void CFakeUsbIpServer::AnswerUnlinks(bool answer, int delayMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answerUnlinks = answer;
    m_unlinkDelayMs = delayMs;
}

// Only shuts the socket down. The connection's thread then fails to read, does its own clean-up
// and closes the fd.
void CFakeUsbIpServer::Unplug()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_importFd >= 0)
        ::shutdown(m_importFd, SHUT_RDWR);
}

// `done` runs with m_lock held, so it must look only at its argument and not call locking methods
// such as State. The result is false if the condition still fails after ten seconds.
bool CFakeUsbIpServer::WaitFor(const std::function<bool(const Seen&)>& done)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return done(m_seen); });
}

// Returns a copy, so the caller can examine it while the connections go on changing the original.
CFakeUsbIpServer::Seen CFakeUsbIpServer::State() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_seen;
}
