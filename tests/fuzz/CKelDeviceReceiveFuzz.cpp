// The device's receive path on any series of reply datagrams, split at any place, with a
// command, a static, a dynamic and an extended dynamic channel taking part: whatever comes,
// nothing is written outside the caller's blocks, and the device stops and closes.
//
// Input: pieces of [control][length][bytes], delivered in answer to the transmissions in
// turn, from the first one that carries the command. Control bit 7 ends the pieces for one
// transmission; bit 0 writes the request's record count and sequence number into the piece's
// header, bit 1 its try index too, so that the fuzzer reaches the dispatch of records. Once the
// pieces are used up, every request is answered with empty records, which ends the command.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "CKelBaseObjMap.h"
#include "CKelBaseTransportProvider.h"
#include "CKelDevice.h"
#include "FuzzGuardedBuffer.h"
#include "FuzzPieces.h"

namespace {

constexpr uint8_t kCommand = 0x05;
constexpr uint8_t kStatic = 0x40;
constexpr uint8_t kDynamic = 0x50;
constexpr uint8_t kExtended = 0x60;
constexpr uint32_t kSubChannels = 3;
constexpr uint32_t kLinkSize = 800;

using Bytes = std::vector<uint8_t>;
struct Piece {
    uint8_t control;
    Bytes bytes;
};

bool Carries(const uint8_t* frame, uint8_t channel)
{
    for (uint32_t i = 0; i < frame[1]; ++i)
        if (frame[8 + 6 * i] == channel)
            return true;
    return false;
}

// Every record of the request answered with an empty payload.
Bytes EmptyReply(const uint8_t* request)
{
    const uint32_t count = request[1];
    const uint32_t total = 8 + 6 * count;
    Bytes reply(total, 0);
    reply[0] = 0x5A;
    reply[1] = static_cast<uint8_t>(count);
    reply[2] = static_cast<uint8_t>(total >> 8);
    reply[3] = static_cast<uint8_t>(total);
    reply[6] = request[6];
    reply[7] = request[7];
    for (uint32_t i = 0; i < count; ++i) {
        reply[8 + 6 * i] = request[8 + 6 * i];
        reply[12 + 6 * i] = static_cast<uint8_t>(total >> 8);
        reply[13 + 6 * i] = static_cast<uint8_t>(total);
    }
    return reply;
}

// A link that answers each transmission with the next pieces of the input.
class ScriptedLink : public CKelBaseTransportProvider {
public:
    explicit ScriptedLink(std::vector<Piece> pieces)
        : CKelBaseTransportProvider(KEL_BUS_XPORT), m_pieces(std::move(pieces))
    {
        m_maxSend = kLinkSize;
        m_maxReceive = kLinkSize;
        AssignUniqueId("FUZZ_1");
    }
    // Waits until every piece was delivered; false after a generous bound.
    bool WaitUsedUp()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_usedUp; });
    }

    KEL_STATUS Send(const uint8_t* data, int32_t length, uint32_t, uint32_t* sent) override
    {
        // Until the command is under way the transmissions fail, which costs no wait.
        if (!m_begun && !Carries(data, kCommand))
            return KEL_STATUS_FAILED;
        m_begun = true;
        *sent = static_cast<uint32_t>(length);
        if (m_next == m_pieces.size()) {
            const Bytes reply = EmptyReply(data);
            Deliver(reply.data(), static_cast<int32_t>(reply.size()));
            std::lock_guard<std::mutex> guard(m_mutex);
            m_usedUp = true;
            m_changed.notify_all();
            return KEL_STATUS_SUCCESS;
        }
        while (m_next < m_pieces.size()) {
            Piece& piece = m_pieces[m_next++];
            Patch(piece, data);
            Deliver(piece.bytes.data(), static_cast<int32_t>(piece.bytes.size()));
            if (piece.control & 0x80)
                break;
        }
        return KEL_STATUS_SUCCESS;
    }
    void PrepareRetry(uint8_t) override {}
    void FrameReceived(uint32_t) override {}
    KEL_STATUS StartReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS StopReception() override { return KEL_STATUS_SUCCESS; }
    KEL_STATUS SendProbe(uint8_t) override { return KEL_STATUS_FAILED; }
    KEL_STATUS CheckProbeReply() override { return KEL_STATUS_FAILED; }

private:
    static void Patch(Piece& piece, const uint8_t* request)
    {
        if (!(piece.control & 1) || piece.bytes.size() < 8)
            return;
        piece.bytes[1] = request[1];
        piece.bytes[6] = request[6];
        piece.bytes[7] = request[7];
        if (piece.control & 2)
            piece.bytes[5] = request[5];
    }

    std::vector<Piece> m_pieces;
    size_t m_next = 0;  // the exchange thread's alone
    bool m_begun = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_usedUp = false;
};

std::vector<Piece> Split(const uint8_t* data, size_t size)
{
    std::vector<Piece> pieces;
    FuzzPieces split(data, size);
    uint8_t control = 0;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    while (split.NextTagged(control, bytes, length))
        pieces.push_back({control, Bytes(bytes, bytes + length)});
    return pieces;
}

void Expect(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScriptedLink link(Split(data, size));
    CKelBaseObjMap handles;
    FuzzGuardedBuffer staticValues(40), dynamicValues(100), response(20);
    std::vector<std::unique_ptr<FuzzGuardedBuffer>> subChannels;
    auto* device = new CKelDevice(handles);
    device->BindProvider(&link);
    const uint8_t selector = 0;
    Expect(device->Open() == KEL_STATUS_SUCCESS);
    Expect(device->SetupStaticChannel(kStatic, 1, &selector, staticValues.Size()) ==
           KEL_STATUS_SUCCESS);
    Expect(device->SetupDynamicChannel(kDynamic, 1, &selector) == KEL_STATUS_SUCCESS);
    Expect(device->AttachBuffer(kDynamic, dynamicValues.Size(), dynamicValues.Data()) ==
           KEL_STATUS_SUCCESS);
    Expect(device->SetupExtendedDynamicChannel(kExtended, kSubChannels, 1, &selector) ==
           KEL_STATUS_SUCCESS);
    for (uint32_t i = 0; i < kSubChannels; ++i) {
        subChannels.push_back(std::make_unique<FuzzGuardedBuffer>(60));
        Expect(device->AttachSubChannelBuffer(kExtended, i, 60, subChannels.back()->Data()) ==
               KEL_STATUS_SUCCESS);
    }
    Expect(device->Start(0, 5000, 2, 1) == KEL_STATUS_SUCCESS);
    uint32_t received = 0;
    device->WriteCommand(kCommand, 3, "#1#", response.Size(), response.Data(), &received, 20000);
    Expect(received <= response.Size());
    Expect(link.WaitUsedUp());
    uint32_t count = 0;
    if (device->ReadStatic(kStatic, staticValues.Size(), staticValues.Data(), &count) ==
        KEL_STATUS_SUCCESS)
        Expect(count <= staticValues.Size());
    uint32_t position = 0;
    Expect(device->GetPosition(kDynamic, &position) == KEL_STATUS_SUCCESS &&
           position <= dynamicValues.Size());
    Expect(device->GetPosition(kExtended, &position) == KEL_STATUS_SUCCESS && position <= 60);
    Expect(device->Stop() == KEL_STATUS_SUCCESS);
    Expect(device->Close());
    for (const FuzzGuardedBuffer* buffer : {&staticValues, &dynamicValues, &response})
        buffer->Check();
    for (const auto& buffer : subChannels)
        buffer->Check();
    return 0;
}
