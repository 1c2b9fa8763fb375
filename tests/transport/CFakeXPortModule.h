// Stand-ins for XPort modules on loopback: a UDP socket bound to 127.0.0.x, and a module that
// answers discovery frames on its own thread the way a test asks it to.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

class CModuleSocket {
public:
    // Binds 127.0.0.<octet>:<port> (port 0: one the system chooses).
    CModuleSocket(uint8_t octet, uint16_t port);
    ~CModuleSocket();
    CModuleSocket(const CModuleSocket&) = delete;
    CModuleSocket& operator=(const CModuleSocket&) = delete;

    bool IsBound() const { return m_bound; }
    uint16_t Port() const { return m_port; }
    int Fd() const { return m_fd; }
    // One datagram within timeoutMs; false if none came.
    bool Receive(Bytes& data, sockaddr_in& from, int timeoutMs) const;
    bool SendTo(const sockaddr_in& to, const Bytes& data) const;

private:
    int m_fd = -1;
    bool m_bound = false;
    uint16_t m_port = 0;
};

// A reply to the discovery frame with one 2-byte record: 16 bytes, total length 16.
Bytes ProbeReply(uint8_t probeNumber);

enum class EAnswer {
    Valid,           // every probe
    LengthPlusOne,   // total length field one above the datagram's length
    FromOtherPort,   // a valid reply, sent from another port of the same address
    LastPassOnly,    // only the probe whose number is the given last pass
    Silent,          // never
};

class CFakeXPortModule {
public:
    CFakeXPortModule(uint8_t octet, uint16_t port, EAnswer answer, uint8_t lastPass = 0);
    ~CFakeXPortModule();
    CFakeXPortModule(const CFakeXPortModule&) = delete;
    CFakeXPortModule& operator=(const CFakeXPortModule&) = delete;

    bool IsBound() const { return m_socket.IsBound() && m_other.IsBound(); }
    uint16_t Port() const { return m_socket.Port(); }
    // Probe numbers received so far, in order.
    std::vector<uint8_t> Probes() const;
    // Waits up to timeoutMs until at least `count` probes have arrived; returns their numbers.
    std::vector<uint8_t> WaitProbes(size_t count, int timeoutMs = 5000) const;
    // How the module answers the probes from now on.
    void SetAnswer(EAnswer answer);
    // Sends to where the last probe came from, from the module's port or from another one.
    bool SendToClient(const Bytes& data) const;
    bool SendToClientFromOtherPort(const Bytes& data) const;
    // Sends from the module's port to 127.0.0.1:<port>, where a provider bound to any address
    // listens even after other providers have probed the module.
    bool SendToLoopbackPort(uint16_t port, const Bytes& data) const;

private:
    void Serve();
    void Answer(uint8_t probeNumber, const sockaddr_in& client);

    CModuleSocket m_socket;
    CModuleSocket m_other;
    EAnswer m_answer;
    uint8_t m_lastPass;
    int m_stop = -1;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<uint8_t> m_probes;
    sockaddr_in m_client{};
    std::thread m_thread;
};
