// A USB/IP server on loopback for the tests of the USB driver: it exports scripted devices,
// answers their descriptor requests and records the bulk OUT bytes; bulk IN requests wait for
// bytes the test queues. A test can make it hostile: answer an IN request with any raw bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFakeUsbIpServer {
public:
    struct Device {
        std::string busId = "1-1";
        uint16_t vendorId = 0x0403;
        uint16_t productId = 0x6001;
        std::string serial = "FT12AB34";
    };
    // What the server saw of one CMD_SUBMIT.
    struct Submit {
        uint32_t seqnum = 0;
        uint32_t endpoint = 0;
        bool in = false;
        uint32_t length = 0;
        uint8_t setup[8] = {};
        std::vector<uint8_t> data;  // of an OUT transfer
    };
    // Sends raw bytes on the connection that carries the devices' URBs; none closes it.
    using RawSender = std::function<void(const std::vector<uint8_t>&)>;
    // Called for a bulk submit; true when it answered (or chose never to answer).
    using BulkHandler = std::function<bool(const Submit&, const RawSender&)>;

    explicit CFakeUsbIpServer(std::vector<Device> devices);
    ~CFakeUsbIpServer();

    std::string Endpoint() const;
    // Bytes that the next bulk IN requests return, one request per call.
    void QueueIn(std::vector<uint8_t> bytes);
    void SetBulkHandler(BulkHandler handler);
    // Whether unlinks are answered (they are unless told otherwise), and after what pause.
    void AnswerUnlinks(bool answer, int delayMs = 0);
    // Ends every import connection, as a device that goes away does.
    void Unplug();

    // What the server has seen so far.
    struct Seen {
        int activeImports = 0;
        int importsEver = 0;
        int unlinks = 0;
        int unlinksAnswered = 0;
        std::vector<uint8_t> out;
        std::vector<Submit> submits;
    };
    Seen State() const;
    // Waits until `done` holds for what the server has seen; false after 10 s.
    bool WaitFor(const std::function<bool(const Seen&)>& done);

    static std::vector<uint8_t> RetSubmit(uint32_t seqnum, int32_t status,
                                          const std::vector<uint8_t>& data,
                                          uint32_t actualLength);

private:
    void Accept();
    void Serve(int fd);
    bool ServeImport(int fd, const Device& device);
    bool HandleSubmit(int fd, const uint8_t* header, const Device& device);
    void AnswerIn(int fd);
    bool SendAll(int fd, const std::vector<uint8_t>& bytes);

    std::vector<Device> m_devices;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
    std::vector<int> m_fds;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_answerUnlinks = true;
    Seen m_seen;
    int m_importFd = -1;
    std::vector<std::vector<uint8_t>> m_inQueue;
    std::vector<Submit> m_pendingIn;
    BulkHandler m_bulkHandler;
    int m_unlinkDelayMs = 0;
    std::mutex m_sendLock;
};
