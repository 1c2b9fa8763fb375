// One XPort module reached over UDP: its own socket, carrying one device frame per datagram, and
// its own receive thread, which hands every datagram from the module to the device's callback.
#pragma once

#include <cstdint>
#include <memory>

#include "CKelBaseTransportProvider.h"
#include "CThreadBase.h"
#include "CUdpSocket.h"
#include "CKel_XPort_Connection.h"

class CKel_XPort_Tp : public CKelBaseTransportProvider, public CThreadBase {
public:
    static constexpr uint32_t kReceiveTimeoutMs = 5000;
    static constexpr uint32_t kProbeReplyTimeoutMs = 10;

    CKel_XPort_Tp() : CKelBaseTransportProvider(KEL_BUS_XPORT) {}
    // Stops the receive thread before anything it uses goes.
    ~CKel_XPort_Tp() override;

    // The buffers cannot change under a running receive thread, so both stop it first.
    KEL_STATUS Open() override;
    void Close() override;
    void PrepareRetry(uint8_t) override {}
    void FrameReceived(uint32_t) override {}
    KEL_STATUS Send(const uint8_t* data, int32_t length, uint32_t reserved,
                    uint32_t* sent) override;
    // KEL_STATUS_FAILED also before Open and without a socket: the thread needs both.
    KEL_STATUS StartReception() override;
    KEL_STATUS StopReception() override;
    KEL_STATUS SendProbe(uint8_t probeNumber) override;
    KEL_STATUS CheckProbeReply() override;

    // Opens the provider's socket (0, 0: any local address, a port chosen by the system).
    int OpenSocket(uint32_t localAddress, uint16_t localPort);
    // Points the socket at the module of the connection record.
    KEL_STATUS SetDestination();
    void BuildProbe();
    // Sizes the socket buffers, and from what they read back the probe buffers and the largest
    // frames. A send size below the probe frame's 14 bytes, or either size beyond what a signed
    // 32-bit length can carry, is refused with KEL_STATUS_INVALID_PARAMS; an opened provider
    // keeps its sizes (KEL_STATUS_FAILED).
    KEL_STATUS SetBufferSizes(uint32_t sendSize, uint32_t receiveSize);
    // The socket's own address as bound, for a module to answer to.
    const SKelSockAddr& LocalAddress() const { return m_socket.LocalAddress(); }

protected:
    void Run() override;
    void Wake() override;

private:
    // The module's address and port, or null without a connection record.
    const SKelSockAddr* Module() const;
    // One datagram to the destination; false if none was set or the send failed.
    bool SendToModule(const uint8_t* data, uint32_t length);
    // Whether a datagram may be taken as the module's. Address and port must both match: with
    // the address alone, any process on the module's host could inject frames.
    bool IsFromModule(const SKelSockAddr& source) const;

    CUdpSocket m_socket;
    // Datagrams read in one go by the receive thread: the receive buffer and this many - 1 more
    // of the same size.
    uint32_t m_batch = 1;
    std::unique_ptr<uint8_t[]> m_moreReceive;
};
