#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ChipTransmitBuffer.h"
#include "DelayQueue.h"
#include "FrameAssembler.h"
#include "FrameResponder.h"
#include "FtdiDescriptors.h"
#include "UsbIpOutput.h"
#include "UsbIpWire.h"
#include "ostrelsim/Counters.h"
#include "ostrelsim/UsbIpServer.h"

namespace ostrelsim {

// One virtual FTDI device as its importing USB/IP client sees it: endpoint 0 with the standard and the
// chip's vendor requests, bulk OUT 0x02 whose byte stream carries the request frames to the measuring
// system, and bulk IN 0x81 whose reads bring back its replies in 64-byte packets led by two status
// bytes, paced by the latency timer. Completions are written to the importing connection's output.
class FtdiChip {
public:
    static constexpr std::size_t kInterfaces = 1;
    static constexpr uint8_t kDefaultLatencyMs = 16;
    // Bulk IN reads a client may keep outstanding; more is a protocol error.
    static constexpr std::size_t kMaxPendingReads = 128;

    FtdiChip(const FtdiDeviceSettings& settings, std::size_t index, uint64_t now);
    FtdiChip(const FtdiChip&) = delete;
    FtdiChip& operator=(const FtdiChip&) = delete;

    const std::string& BusId() const { return busId_; }
    uint32_t DevId() const { return devId_; }
    // The 312-byte device record and the interface records of the device list.
    void WriteDeviceRecord(uint8_t* out) const;
    void WriteInterfaceRecords(uint8_t* out) const;

    // An import: the chip starts afresh (latency, buffers, configuration) and completes into output.
    void Attach(UsbIpOutput& output, uint64_t now);
    // The importing connection is gone: outstanding reads are dropped.
    void Detach();

    // CMD_SUBMIT with its OUT data; false on a protocol error.
    bool Submit(const usbip::Submit& urb, const uint8_t* data, uint64_t now);
    // CMD_UNLINK of request `target`.
    void Unlink(uint32_t seqnum, uint32_t target, uint64_t now);
    // Completes the bulk IN reads that can complete at now and hands on delayed replies.
    void Pump(uint64_t now);
    // The next time Pump has something to do without new input; false when nothing is waiting.
    bool NextDeadline(uint64_t& at) const;

    void SetStall(uint8_t endpointAddress, bool stalled);
    void SetCompletionDelayMs(uint32_t ms) { completionDelayNs_ = static_cast<uint64_t>(ms) * 1'000'000; }
    void SetSplitReplies(bool split) { split_ = split; }
    uint8_t Latency() const { return latency_; }

    FrameResponder& Responder() { return responder_; }
    // Counts since the last call; the connection adds its protocol errors here.
    Counters& Counted() { return counted_; }
    Counters TakeCounters();

private:
    struct PendingRead {
        uint32_t seqnum;
        uint32_t length;
    };
    struct NoPeer {};

    // None of the requests the chip knows carries OUT data.
    int32_t Control(const uint8_t* setup, bool in, uint8_t* reply, std::size_t room, std::size_t& replyLength);
    int32_t VendorRequest(uint8_t request, uint16_t value, uint8_t* reply, std::size_t room,
                          std::size_t& replyLength);
    bool ClearHalt(uint16_t endpointAddress);
    void BulkOut(const uint8_t* data, std::size_t length, uint64_t now);
    void Transmit(const uint8_t* data, std::size_t length, unsigned copies);
    bool CompleteOldestRead(uint64_t now);
    // A completion without IN data.
    void Complete(uint32_t seqnum, int32_t status, uint32_t actual, uint64_t now);
    // Writes the header of a completion whose IN data (inBytes) already follows it in the output.
    void Finish(uint8_t* message, uint32_t seqnum, int32_t status, uint32_t actual, std::size_t inBytes, uint64_t now);
    uint64_t Due(uint64_t now) const { return completionDelayNs_ == 0 ? 0 : now + completionDelayNs_; }
    // The first expiry of the latency timer after time.
    uint64_t TickAfter(uint64_t time) const;

    const FtdiDeviceSettings settings_;
    const std::string busId_;
    const uint32_t devId_;
    const FtdiDescriptors descriptors_;
    FrameResponder responder_;
    FrameAssembler assembler_;
    ChipTransmitBuffer transmit_;
    DelayQueue<NoPeer> delayed_;
    std::vector<PendingRead> reads_;  // oldest first
    UsbIpOutput* output_ = nullptr;
    Counters counted_;
    uint8_t latency_ = kDefaultLatencyMs;
    uint8_t configuration_ = 0;
    bool inHalted_ = false;
    bool outHalted_ = false;
    bool split_ = false;
    std::size_t splitTurn_ = 0;
    uint64_t timerOrigin_ = 0;     // the latency timer expires every period from here
    uint64_t lastCompletion_ = 0;  // of a bulk IN read
    uint64_t completionDelayNs_ = 0;
};

} // namespace ostrelsim
