#include "CKel_XPort_Tp.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "KelFrame.h"
#include "KelTrace.h"

namespace {

// Memory the receive thread may hold for datagrams read in one go.
constexpr uint64_t kBatchBytes = 64 * 1024;

}  // namespace

CKel_XPort_Tp::~CKel_XPort_Tp()
{
    CThreadBase::Stop();
}

KEL_STATUS CKel_XPort_Tp::Open()
{
    StopReception();
    m_moreReceive.reset();
    const KEL_STATUS status = CKelBaseTransportProvider::Open();
    if (status != KEL_STATUS_SUCCESS)
        return status;
    // Room for the datagrams one read takes when several wait, beside the receive buffer; a
    // large receive size reads fewer at a time rather than hold much memory.
    const uint64_t slots =
        std::clamp<uint64_t>(kBatchBytes / std::max<uint32_t>(m_maxReceive, 1), 1,
                             CUdpSocket::kMaxBatch);
    m_batch = static_cast<uint32_t>(slots);
    if (m_batch > 1) {
        m_moreReceive.reset(new (std::nothrow) uint8_t[(m_batch - 1) * uint64_t{m_maxReceive}]);
        if (!m_moreReceive)
            m_batch = 1;
    }
    return KEL_STATUS_SUCCESS;
}

void CKel_XPort_Tp::Close()
{
    StopReception();
    m_moreReceive.reset();
    m_batch = 1;
    CKelBaseTransportProvider::Close();
}

KEL_STATUS CKel_XPort_Tp::Send(const uint8_t* data, int32_t length, uint32_t, uint32_t* sent)
{
    const KEL_STATUS status = CheckSendArguments(data, length, sent);
    if (status != KEL_STATUS_SUCCESS)
        return status;
    // The frame goes out straight from the caller's bytes: the datagram copy is the only one.
    if (!SendToModule(data, static_cast<uint32_t>(length)))
        return KEL_STATUS_FAILED;
    *sent = static_cast<uint32_t>(length);
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKel_XPort_Tp::StartReception()
{
    if (!IsRunning() && m_receiveBuffer && m_socket.IsOpen())
        CThreadBase::Start();
    return IsRunning() ? KEL_STATUS_SUCCESS : KEL_STATUS_FAILED;
}

KEL_STATUS CKel_XPort_Tp::StopReception()
{
    CThreadBase::Stop();
    return KEL_STATUS_SUCCESS;
}

KEL_STATUS CKel_XPort_Tp::SendProbe(uint8_t probeNumber)
{
    if (!StampProbe(probeNumber))
        return KEL_STATUS_NOT_INITIALIZED;
    return SendToModule(m_probeTx.get(), m_probeLength) ? KEL_STATUS_SUCCESS : KEL_STATUS_FAILED;
}

KEL_STATUS CKel_XPort_Tp::CheckProbeReply()
{
    if (!m_probeRx)
        return KEL_STATUS_NOT_INITIALIZED;
    uint32_t size = m_maxReceive;
    SKelSockAddr source;
    if (m_socket.ReceiveFrom(m_probeRx.get(), size, kProbeReplyTimeoutMs, &source) != 0 ||
        !IsFromModule(source))
        return KEL_STATUS_FAILED;
    // The try fields are not looked at.
    return KelFrame::IsProbeReply(m_probeRx.get(), size) ? KEL_STATUS_SUCCESS : KEL_STATUS_FAILED;
}

int CKel_XPort_Tp::OpenSocket(uint32_t localAddress, uint16_t localPort)
{
    return m_socket.Open(localAddress, localPort);
}

KEL_STATUS CKel_XPort_Tp::SetDestination()
{
    const SKelSockAddr* module = Module();
    if (module == nullptr)
        return KEL_STATUS_NOT_INITIALIZED;
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", module->addr[0], module->addr[1],
                  module->addr[2], module->addr[3]);
    m_socket.SetRemoteAddress(dotted);
    m_socket.SetRemotePort(module->port);
    return KEL_STATUS_SUCCESS;
}

void CKel_XPort_Tp::BuildProbe()
{
    WriteProbeFrame();
}

KEL_STATUS CKel_XPort_Tp::SetBufferSizes(uint32_t sendSize, uint32_t receiveSize)
{
    if (!UsableBufferSizes(sendSize, receiveSize))
        return KEL_STATUS_INVALID_PARAMS;
    // An opened provider's buffers and its device's frames were sized from the present values.
    if (m_sendBuffer || m_receiveBuffer)
        return KEL_STATUS_FAILED;
    // The sizes read back become the largest frames, so each must hold what was asked for.
    uint32_t grantedSend = 0;
    if (m_socket.SetSendBufferSize(sendSize) != 0 ||
        m_socket.GetSendBufferSize(grantedSend) != 0 || grantedSend < sendSize)
        return KEL_STATUS_FAILED;
    uint32_t grantedReceive = 0;
    if (m_socket.SetReceiveBufferSize(receiveSize) != 0 ||
        m_socket.GetReceiveBufferSize(grantedReceive) != 0 || grantedReceive < receiveSize)
        return KEL_STATUS_FAILED;
    return AllocateProbeBuffers(grantedSend, grantedReceive);
}

void CKel_XPort_Tp::Run()
{
    SKelDatagram slots[CUdpSocket::kMaxBatch];
    for (uint32_t i = 0; i < m_batch; ++i) {
        slots[i].data = i == 0 ? m_receiveBuffer.get()
                               : m_moreReceive.get() + (i - 1) * uint64_t{m_maxReceive};
        slots[i].capacity = m_maxReceive;
    }
    const CKelTraceThread thread(EKelTraceThread::Reception);
    int lastError = 0;
    while (!StopRequested()) {
        uint32_t received = 0;
        const int error = m_socket.ReceiveBatch(slots, m_batch, received, kReceiveTimeoutMs);
        if (error != 0) {
            // A socket that keeps failing is traced once, not at every turn.
            if (error != KEL_SOCKET_TIMEOUT && error != lastError)
                KEL_TRACE(EKelTraceLevel::Error, UniqueIdText(), "socket error %d on receive",
                          error);
            lastError = error;
            continue;
        }
        lastError = 0;
        for (uint32_t i = 0; i < received; ++i) {
            // A datagram longer than the buffer was cut: it is lost, not delivered in part.
            if (slots[i].length <= slots[i].capacity && IsFromModule(slots[i].from))
                Deliver(slots[i].data, static_cast<int32_t>(slots[i].length));
        }
    }
}

void CKel_XPort_Tp::Wake()
{
    m_socket.Wake();
}

const SKelSockAddr* CKel_XPort_Tp::Module() const
{
    CKelBaseConnection* connection = nullptr;
    if (GetConnection(connection) != KEL_STATUS_SUCCESS || connection->BusType() != KEL_BUS_XPORT)
        return nullptr;
    return &static_cast<const CKel_XPort_Connection*>(connection)->Module();
}

bool CKel_XPort_Tp::SendToModule(const uint8_t* data, uint32_t length)
{
    // A destination that was refused leaves the remote address unset, and a datagram to
    // 0.0.0.0 would reach this host.
    const uint8_t* remote = m_socket.RemoteAddress().addr;
    if ((remote[0] | remote[1] | remote[2] | remote[3]) == 0)
        return false;
    return m_socket.SendTo(data, length) == 0;
}

bool CKel_XPort_Tp::IsFromModule(const SKelSockAddr& source) const
{
    const SKelSockAddr* module = Module();
    return module != nullptr && source == *module;
}
