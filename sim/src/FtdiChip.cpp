/*
 * Plays a USB serial chip towards a USB/IP client and passes the bytes between it and the
 * responder. Submit answers control requests and bulk OUT at once but only queues bulk IN reads;
 * OUT bytes go through assembler_, the frames found go to responder_, and the answers land in
 * transmit_, directly or by way of delayed_. Pump then moves due answers and completes queued
 * reads from transmit_, so it has to run after input and at NextDeadline. Attach must come before
 * Submit or Unlink, since both write to output_ without checking it.
 */
#include "FtdiChip.h"

#include <algorithm>
#include <cstring>

namespace ostrelsim {

using namespace wire;

namespace {

constexpr char kPathPrefix[] = "/sys/devices/platform/ostrel-sim/usb1/";
constexpr uint32_t kBusNumber = 1;
constexpr uint32_t kFullSpeed = 2;
constexpr std::size_t kMaxControlReply = 4096;

// Standard requests.
constexpr uint8_t kGetStatus = 0;
constexpr uint8_t kClearFeature = 1;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kGetConfiguration = 8;
constexpr uint8_t kSetConfiguration = 9;
constexpr uint8_t kSetInterface = 11;
constexpr uint16_t kEndpointHalt = 0;
// Request types: direction, kind (standard / vendor) and recipient (device / interface / endpoint).
constexpr uint8_t kToDevice = 0x00;
constexpr uint8_t kToInterface = 0x01;
constexpr uint8_t kToEndpoint = 0x02;
constexpr uint8_t kFromDevice = 0x80;
constexpr uint8_t kFromEndpoint = 0x82;
constexpr uint8_t kVendorToDevice = 0x40;
constexpr uint8_t kVendorFromDevice = 0xC0;
// The chip's vendor requests.
constexpr uint8_t kReset = 0;
constexpr uint8_t kSetLatency = 9;
constexpr uint8_t kGetLatency = 10;
constexpr uint16_t kResetAll = 0;
constexpr uint16_t kPurgeReceive = 1;
constexpr uint16_t kPurgeTransmit = 2;

uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

// Index 0 becomes bus id 1-1 and device number 2, with the bus number in the upper half of devId_:
// 1 << 16 | 2 = 65538.
FtdiChip::FtdiChip(const FtdiDeviceSettings& settings, std::size_t index, uint64_t now)
    : settings_(settings),
      busId_("1-" + std::to_string(index + 1)),
      devId_(kBusNumber << 16 | static_cast<uint32_t>(index + 2)),
      descriptors_(settings),
      responder_(settings.device, settings.faults, now)
{
    // Submit refuses a read beyond this number, so the vector never has to grow.
    reads_.reserve(kMaxPendingReads);
}

void FtdiChip::WriteDeviceRecord(uint8_t* out) const
{
    // The cleared record supplies the terminating zeros of path and bus id, which is why the
    // copies stop one byte short of their fields.
    std::memset(out, 0, usbip::kDeviceRecordSize);
    const std::string path = kPathPrefix + busId_;
    std::memcpy(out, path.data(), std::min<std::size_t>(path.size(), 255));
    std::memcpy(out + 0x100, busId_.data(), std::min(busId_.size(), usbip::kBusIdSize - 1));
    PutBe32(out + 0x120, kBusNumber);
    PutBe32(out + 0x124, devId_ & 0xFFFF);
    PutBe32(out + 0x128, kFullSpeed);
    PutBe16(out + 0x12C, settings_.vendorId);
    PutBe16(out + 0x12E, settings_.productId);
    PutBe16(out + 0x130, settings_.bcdDevice);
    // Device class, subclass and protocol 0: the interface says what it is.
    out[0x135] = FtdiDescriptors::kConfigurationValue;
    out[0x136] = 1;  // configurations
    out[0x137] = kInterfaces;
}

void FtdiChip::WriteInterfaceRecords(uint8_t* out) const
{
    out[0] = FtdiDescriptors::kInterfaceClass;
    out[1] = 0xFF;
    out[2] = 0xFF;
    out[3] = 0;
}

// Halts, the split setting and the completion delay survive an import. Setting both times to now
// puts the first expiry one full period later, 16 ms with the default latency.
void FtdiChip::Attach(UsbIpOutput& output, uint64_t now)
{
    output_ = &output;
    reads_.clear();
    assembler_.Clear();
    transmit_.Clear();
    delayed_.Clear();
    responder_.ForgetLastRequest();
    latency_ = kDefaultLatencyMs;
    configuration_ = 0;
    splitTurn_ = 0;
    timerOrigin_ = lastCompletion_ = now;
    ++counted_.imports;
}

// Replies in transmit_ and delayed_ stay until the next Attach clears them; with output_ null,
// Pump still moves due replies but completes nothing.
void FtdiChip::Detach()
{
    output_ = nullptr;
    reads_.clear();
    ++counted_.connectionsClosed;
}

bool FtdiChip::Submit(const usbip::Submit& urb, const uint8_t* data, uint64_t now)
{
    ++counted_.urbsSubmitted;
    const bool in = urb.direction == usbip::kDirIn;
    if (urb.endpoint == 0) {
        ++counted_.controlRequests;
        // The client names the length, so the space reserved for a control reply is capped; an OUT
        // request gets no reply space at all.
        const std::size_t room = in ? std::min<std::size_t>(urb.length, kMaxControlReply) : 0;
        uint8_t* message = output_->Reserve(usbip::kUrbHeaderSize + room);
        std::size_t replyLength = 0;
        const int32_t status = Control(urb.setup, in, message + usbip::kUrbHeaderSize, room, replyLength);
        const uint32_t actual = in ? static_cast<uint32_t>(replyLength) : (status == 0 ? urb.length : 0);
        Finish(message, urb.seqnum, status, actual, in ? replyLength : 0, now);
        return true;
    }
    // The client sends the bare endpoint number, so 0x81 is compared without its direction bit, as
    // 1.
    if (in && urb.endpoint == (FtdiDescriptors::kInEndpoint & 0x0F) && !inHalted_) {
        if (reads_.size() == kMaxPendingReads)
            return false;
        reads_.push_back({urb.seqnum, urb.length});
        return true;
    }
    if (!in && urb.endpoint == FtdiDescriptors::kOutEndpoint && !outHalted_) {
        BulkOut(data, urb.length, now);
        Complete(urb.seqnum, 0, urb.length, now);
        return true;
    }
    // A halted endpoint, or one the device does not have.
    Complete(urb.seqnum, usbip::kStalled, 0, now);
    return true;
}

int32_t FtdiChip::Control(const uint8_t* setup, bool in, uint8_t* reply, std::size_t room, std::size_t& replyLength)
{
    const uint8_t type = setup[0];
    const uint8_t request = setup[1];
    const uint16_t value = GetLe16(setup + 2);
    const uint16_t index = GetLe16(setup + 4);
    room = std::min<std::size_t>(room, GetLe16(setup + 6));
    if (((type & 0x80) != 0) != in)
        return usbip::kStalled;
    const bool ok = [&] {
        switch (type) {
        case kFromDevice:
            if (request == kGetDescriptor)
                return descriptors_.Get(value, reply, room, replyLength);
            if (request == kGetConfiguration && room >= 1) {
                reply[0] = configuration_;
                replyLength = 1;
                return true;
            }
            if (request == kGetStatus && room >= 2) {
                reply[0] = reply[1] = 0;
                replyLength = 2;
                return true;
            }
            return false;
        case kFromEndpoint:
            if (request != kGetStatus || room < 2 || (index != FtdiDescriptors::kInEndpoint &&
                                                      index != FtdiDescriptors::kOutEndpoint && index != 0))
                return false;
            reply[0] = (index == FtdiDescriptors::kInEndpoint && inHalted_) ||
                       (index == FtdiDescriptors::kOutEndpoint && outHalted_);
            reply[1] = 0;
            replyLength = 2;
            return true;
        case kToDevice:
            if (request != kSetConfiguration || value > FtdiDescriptors::kConfigurationValue)
                return false;
            configuration_ = static_cast<uint8_t>(value);
            return true;
        case kToInterface:
            return request == kSetInterface && index == 0 && value == 0;
        case kToEndpoint:
            return request == kClearFeature && value == kEndpointHalt && ClearHalt(index);
        // Both directions share one handler. An OUT request arrives with room 0, so asking for the
        // latency that way stalls.
        case kVendorToDevice:
        case kVendorFromDevice:
            return VendorRequest(request, value, reply, room, replyLength) == 0;
        default:
            return false;
        }
    }();
    return ok ? 0 : usbip::kStalled;
}

// The chip's receive buffer holds what the measuring system sent and the host has not read yet; its
// transmit buffer what the host wrote that is not yet a whole frame.
int32_t FtdiChip::VendorRequest(uint8_t request, uint16_t value, uint8_t* reply, std::size_t room,
                                std::size_t& replyLength)
{
    // The buffers swap against the names of the values: 1 clears transmit_, 2 clears assembler_,
    // and 0 passes both tests below and clears both.
    if (request == kReset && (value == kResetAll || value == kPurgeReceive || value == kPurgeTransmit)) {
        if (value != kPurgeTransmit)
            transmit_.Clear();
        if (value != kPurgeReceive)
            assembler_.Clear();
        return 0;
    }
    if (request == kSetLatency) {
        latency_ = static_cast<uint8_t>(value);
        // TickAfter subtracts the origin from lastCompletion_ in unsigned arithmetic, so the
        // origin must not lie later than it. Starting the new period here also puts the next
        // expiry exactly one period after the last read.
        timerOrigin_ = lastCompletion_;
        return 0;
    }
    if (request == kGetLatency && room >= 1) {
        reply[0] = latency_;
        replyLength = 1;
        return 0;
    }
    return usbip::kStalled;
}

bool FtdiChip::ClearHalt(uint16_t endpointAddress)
{
    if (endpointAddress == FtdiDescriptors::kInEndpoint)
        inHalted_ = false;
    else if (endpointAddress == FtdiDescriptors::kOutEndpoint)
        outHalted_ = false;
    else if (endpointAddress != 0)
        return false;
    return true;
}

void FtdiChip::SetStall(uint8_t endpointAddress, bool stalled)
{
    if (endpointAddress == FtdiDescriptors::kInEndpoint)
        inHalted_ = stalled;
    else if (endpointAddress == FtdiDescriptors::kOutEndpoint)
        outHalted_ = stalled;
}

// One write may complete no frame, one or several. Each answer is handed on inside the callback
// because the responder's bytes last only until its next call, which the next frame makes.
void FtdiChip::BulkOut(const uint8_t* data, std::size_t length, uint64_t now)
{
    counted_.bulkOutBytes += length;
    assembler_.Feed(data, length, [&](const uint8_t* frame, std::size_t frameLength) {
        ++counted_.datagramsReceived;
        Answered answer;
        if (!responder_.Answer(frame, frameLength, now, false, counted_, answer))
            return;
        if (answer.delayed) {
            if (delayed_.Push(answer.data, answer.length, NoPeer{}, answer.due, answer.copies)) {
                ++counted_.repliesDelayed;
                return;
            }
            // When the queue does not take the reply, it is sent at once instead of being lost.
            ++counted_.delayOverflows;
        }
        counted_.repliesSent += answer.probe ? 0 : 1;
        Transmit(answer.data, answer.length, answer.copies);
    });
}

void FtdiChip::Transmit(const uint8_t* data, std::size_t length, unsigned copies)
{
    // With split replies the cut moves one byte further with every reply: 1, 2, ..., length - 1.
    std::size_t cut = 0;
    // A one-byte reply cannot be cut and would make the divisor zero. For length 4 the turns 0, 1,
    // 2, 3 give cuts after 1, 2, 3 and again 1 byte; the turn counter runs on across replies of
    // different lengths.
    if (split_ && length >= 2)
        cut = 1 + splitTurn_++ % (length - 1);
    // Only the first copy is cut; a duplicate goes out whole.
    for (unsigned i = 0; i < copies; ++i) {
        counted_.datagramsSent += 1;
        if (!transmit_.Push(data, length, i == 0 ? cut : 0))
            ++counted_.inOverflows;
    }
}

// Answers once in either case: a read still queued is removed and never gets a completion of its
// own, while a target no longer queued leaves status 0.
void FtdiChip::Unlink(uint32_t seqnum, uint32_t target, uint64_t now)
{
    const auto read = std::find_if(reads_.begin(), reads_.end(), [&](const PendingRead& r) { return r.seqnum == target; });
    int32_t status = 0;
    if (read != reads_.end()) {
        // Nothing of the buffer moves into a read before it completes, so a cancelled read loses no byte.
        reads_.erase(read);
        status = usbip::kUnlinked;
        ++counted_.urbsUnlinked;
    } else {
        ++counted_.unlinksTooLate;
    }
    uint8_t* message = output_->Reserve(usbip::kUrbHeaderSize);
    usbip::PutReturnHeader(message, usbip::kRetUnlink, seqnum, status, 0);
    output_->Commit(usbip::kUrbHeaderSize, Due(now));
}

// Due replies go first so that a waiting read can carry them in this same call. Reads complete
// strictly oldest first: one that cannot complete yet holds back those behind it.
void FtdiChip::Pump(uint64_t now)
{
    delayed_.SendDue(now, [&](const uint8_t* data, std::size_t length, const NoPeer&, unsigned copies) {
        ++counted_.repliesSent;
        Transmit(data, length, copies);
    });
    if (output_ == nullptr)
        return;
    while (!reads_.empty() && CompleteOldestRead(now)) {
    }
}

bool FtdiChip::CompleteOldestRead(uint64_t now)
{
    const PendingRead read = reads_.front();
    if (inHalted_) {
        reads_.erase(reads_.begin());
        Complete(read.seqnum, usbip::kStalled, 0, now);
        return true;
    }
    const ChipTransmitBuffer::Layout layout = transmit_.Plan(read.length, now >= TickAfter(lastCompletion_));
    if (!layout.ready)
        return false;
    reads_.erase(reads_.begin());
    uint8_t* message = output_->Reserve(usbip::kUrbHeaderSize + layout.totalBytes);
    transmit_.WritePackets(layout, message + usbip::kUrbHeaderSize);
    counted_.bulkInBytes += layout.dataBytes;
    counted_.statusOnlyPackets += layout.dataBytes == 0 && layout.totalBytes > 0 ? 1 : 0;
    // Only successful reads move this time; one completed with a stall leaves the pacing as it
    // was.
    lastCompletion_ = now;
    Finish(message, read.seqnum, 0, static_cast<uint32_t>(layout.totalBytes), layout.totalBytes, now);
    return true;
}

void FtdiChip::Complete(uint32_t seqnum, int32_t status, uint32_t actual, uint64_t now)
{
    Finish(output_->Reserve(usbip::kUrbHeaderSize), seqnum, status, actual, 0, now);
}

// Runs last, once status and length are known: message is the space just reserved, with any IN
// data already written behind the header.
void FtdiChip::Finish(uint8_t* message, uint32_t seqnum, int32_t status, uint32_t actual, std::size_t inBytes,
                      uint64_t now)
{
    usbip::PutReturnHeader(message, usbip::kRetSubmit, seqnum, status, actual);
    output_->Commit(usbip::kUrbHeaderSize + inBytes, Due(now));
    ++counted_.urbsCompleted;
    counted_.urbsStalled += status == usbip::kStalled ? 1 : 0;
}

// The latency timer runs freely: it expires every latency period from the moment it was set, and a
// short packet waits for the first expiry after the read before it. A latency of 0 would mean packets
// without pause; the chip waits at least a millisecond.
uint64_t FtdiChip::TickAfter(uint64_t time) const
{
    const uint64_t period = static_cast<uint64_t>(std::max<uint8_t>(latency_, 1)) * 1'000'000;
    // Rounds up to the next point of the grid, strictly after time. With a 16 ms period and the
    // origin at 0, a read completed at 20 ms gives (20 / 16 + 1) * 16 = 32 ms; one completed at
    // exactly 16 ms also gives 32.
    return timerOrigin_ + ((time - timerOrigin_) / period + 1) * period;
}

bool FtdiChip::NextDeadline(uint64_t& at) const
{
    uint64_t wait = 0;
    bool any = false;
    // Asked from time 0, the remaining wait is the due time itself, so it can be compared with the
    // timer expiry.
    if (delayed_.TimeToNext(0, wait)) {
        at = wait;
        any = true;
    }
    if (output_ != nullptr && !reads_.empty()) {
        const uint64_t latencyOver = TickAfter(lastCompletion_);
        at = any ? std::min(at, latencyOver) : latencyOver;
        any = true;
    }
    return any;
}

Counters FtdiChip::TakeCounters()
{
    const Counters taken = counted_;
    counted_ = {};
    return taken;
}

} // namespace ostrelsim
