/*
 * Keeps one USB device imported over a USB/IP connection and runs several transfers on it at once.
 * Import does the handshake on the calling thread, then starts the receiver thread, which does all
 * the reading from then on. Submit and SendUnlinks enter each message in a table by sequence
 * number before sending it; the receiver matches replies to the table and completes the caller's
 * overlapped. Where both locks are needed, m_sendLock is taken before m_tableLock. Broken framing,
 * a passed limit or a failed send ends the connection for good, and the receiver then fails what
 * is outstanding.
 */
#include "CKelUsbIpDevice.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "KelClock.h"
#include "KelUsbCodes.h"
#include "KelUsbIpWire.h"

using namespace KelUsbIp;

namespace {

constexpr uint8_t kControlEndpoint = 0;
// Sequence numbers in use start at 1; 0 stands for none, and given to FindSlot it asks for a free
// slot.
constexpr uint32_t kNotSent = 0;
// A string descriptor's largest size, as its one-byte length gives it.
constexpr uint32_t kStringDescriptorSize = 255;
constexpr uint16_t kLanguageEnglishUs = 0x0409;

void PutOpHeader(uint8_t* header, uint16_t code)
{
    KelPutBe16(header, kVersion);
    KelPutBe16(header + 2, code);
    PutBe32(header + 4, kOpStatusOk);
}

// The setup packet of a standard GET_DESCRIPTOR request.
void GetDescriptorSetup(uint8_t (&setup)[8], uint8_t type, uint8_t index, uint16_t language,
                        uint16_t length)
{
    // The two-byte fields are little-endian, unlike the big-endian message headers. Type 3, index
    // 2, language 0x0409 and length 255 give 80 06 02 03 09 04 FF 00.
    const uint8_t packet[8] = {0x80,
                               6,
                               index,
                               type,
                               static_cast<uint8_t>(language),
                               static_cast<uint8_t>(language >> 8),
                               static_cast<uint8_t>(length),
                               static_cast<uint8_t>(length >> 8)};
    std::memcpy(setup, packet, sizeof setup);
}

}  // namespace

uint32_t KelUsbIpStatusToCode(int32_t status)
{
    // The status on the wire is a negated errno. The first pair means that the transfer was
    // cancelled, the second that the device is gone; others, such as -EPIPE for a stalled
    // endpoint, become the general failure.
    switch (status) {
    case 0:
        return 0;
    case -ECONNRESET:
    case -ENOENT:
        return KEL_ERROR_OPERATION_ABORTED;
    case -ENODEV:
    case -ESHUTDOWN:
        return KEL_USB_DEVICE_REMOVED;
    default:
        return KEL_ERROR_GEN_FAILURE;
    }
}

CKelUsbIpDevice::~CKelUsbIpDevice()
{
    // The event wakes the receiver from its wait, and the join has to finish before the members it
    // uses are destroyed. On its way out it completes the transfers still outstanding.
    m_closing.Set();
    if (m_receiver.joinable())
        m_receiver.join();
}

uint32_t CKelUsbIpDevice::Import(const SKelUsbIpLocation& location)
{
    m_location = location;
    if (!m_closing.Create())
        return KEL_ERROR_NOT_ENOUGH_MEMORY;
    if (location.busId.empty() || location.busId.size() >= kBusIdSize ||
        !m_stream.Connect(location.host, location.port, kConnectTimeoutMs, m_closing))
        return KEL_ERROR_FILE_NOT_FOUND;
    // Zero-filled, so the bus id goes out padded; the size test above leaves at least one zero
    // after it.
    uint8_t request[kOpHeaderSize + kBusIdSize] = {};
    PutOpHeader(request, kReqImport);
    std::memcpy(request + kOpHeaderSize, location.busId.data(), location.busId.size());
    iovec piece = {request, sizeof request};
    if (m_stream.SendAll(&piece, 1, KelDeadlineAfterMs(kMessageTimeoutMs), m_closing) !=
        EKelStream::Done)
        return KEL_ERROR_FILE_NOT_FOUND;
    const uint32_t status = ReadImportReply(location);
    if (status != 0)
        return status;
    try {
        // Started after the import reply has been read, since two readers on one socket would take
        // bytes from each other.
        m_receiver = std::thread([this] { Receive(); });
    } catch (const std::system_error&) {
        return KEL_ERROR_NOT_ENOUGH_MEMORY;
    }
    // Control waits for a completion that the receiver delivers, so this must follow the thread's
    // start. A missing serial number does not fail the import, but a connection lost in the
    // meantime does.
    ReadIdentity();
    return IsRemoved() ? KEL_ERROR_FILE_NOT_FOUND : 0;
}

uint32_t CKelUsbIpDevice::ReadImportReply(const SKelUsbIpLocation& location)
{
    const uint64_t deadline = KelDeadlineAfterMs(kMessageTimeoutMs);
    uint8_t header[kOpHeaderSize];
    if (m_stream.ReceiveExact(header, sizeof header, deadline, m_closing) != EKelStream::Done ||
        KelGetBe16(header + 2) != kRepImport)
        return KEL_ERROR_FILE_NOT_FOUND;
    const uint32_t status = KelGetBe32(header + 4);
    // Busy is told apart from other refusals because CKelUsbDriver::Open tries again on it.
    if (status != kOpStatusOk)
        return status == kOpStatusBusy ? KEL_ERROR_BUSY : KEL_ERROR_FILE_NOT_FOUND;
    uint8_t record[kDeviceRecordSize];
    if (m_stream.ReceiveExact(record, sizeof record, deadline, m_closing) != EKelStream::Done)
        return KEL_ERROR_FILE_NOT_FOUND;
    // The server must have imported the device asked for.
    const char* busId = reinterpret_cast<const char*>(record + kDevOffBusId);
    // Length and bytes are both compared, so that "1-1" does not pass for "1-12".
    if (strnlen(busId, kBusIdSize) != location.busId.size() ||
        std::memcmp(busId, location.busId.data(), location.busId.size()) != 0)
        return KEL_ERROR_FILE_NOT_FOUND;
    // The bus number goes in the upper half and the device number in the lower: bus 1, device 5
    // gives 0x00010005. WriteHeader puts it in each message.
    m_devId = (KelGetBe32(record + kDevOffBusNum) & 0xFFFF) << 16 |
              (KelGetBe32(record + kDevOffDevNum) & 0xFFFF);
    m_identity.vendorId = KelGetBe16(record + kDevOffVendor);
    m_identity.productId = KelGetBe16(record + kDevOffProduct);
    return 0;
}

void CKelUsbIpDevice::ReadIdentity()
{
    uint8_t setup[8];
    uint8_t device[18] = {};
    uint32_t got = 0;
    GetDescriptorSetup(setup, 1, 0, 0, sizeof device);
    if (Control(setup, device, sizeof device, got) != 0 || got < sizeof device)
        return;
    // Byte 16 of the device descriptor is the index of the serial number string; 0 means that the
    // device has none, and the serial stays empty.
    const uint8_t serialIndex = device[16];
    if (serialIndex == 0)
        return;
    uint8_t text[kStringDescriptorSize] = {};
    GetDescriptorSetup(setup, 3, serialIndex, kLanguageEnglishUs, sizeof text);
    if (Control(setup, text, sizeof text, got) != 0 || got < 2)
        return;
    // UTF-16 units after the 2-byte head, narrowed to their low byte; never past what came.
    const uint32_t length = text[0] < got ? text[0] : got;
    // For the serial "A1" the descriptor is 06 03 41 00 31 00, so i takes 2 and 4. The i + 1 test
    // leaves out half a unit at the end of an odd length.
    for (uint32_t i = 2; i + 1 < length; i += 2)
        m_identity.serial.push_back(static_cast<char>(text[i]));
}

bool CKelUsbIpDevice::IsRemoved() const
{
    std::lock_guard<std::mutex> guard(m_tableLock);
    return m_removed;
}

bool CKelUsbIpDevice::SelectConfiguration()
{
    std::lock_guard<std::mutex> guard(m_tableLock);
    // Test and set under one lock: of several callers, just the first gets false, until
    // ClearConfiguration resets the flag.
    const bool was = m_configured;
    m_configured = true;
    return was;
}

void CKelUsbIpDevice::ClearConfiguration()
{
    std::lock_guard<std::mutex> guard(m_tableLock);
    m_configured = false;
}

void CKelUsbIpDevice::WriteHeader(uint8_t* header, uint32_t command, uint32_t seqnum) const
{
    // Fields that the caller does not fill in must go out as 0, not as leftover stack bytes.
    std::memset(header, 0, kUrbHeaderSize);
    PutBe32(header + kOffCommand, command);
    PutBe32(header + kOffSeqnum, seqnum);
    PutBe32(header + kOffDevId, m_devId);
}

uint32_t CKelUsbIpDevice::Submit(const SKelUrb& urb)
{
    if (urb.overlapped == nullptr || (urb.length != 0 && urb.data == nullptr))
        return KEL_ERROR_INVALID_PARAMETER;
    // Held until the send is over, so messages do not mix on the socket. The table lock is
    // released before sending, so the receiver can go on taking replies while a full socket holds
    // this thread up.
    std::lock_guard<std::mutex> sending(m_sendLock);
    uint8_t header[kUrbHeaderSize];
    {
        std::lock_guard<std::mutex> guard(m_tableLock);
        // Tested under the same lock as FailAll runs under: a slot filled after FailAll would
        // never be completed.
        if (m_removed)
            return KEL_USB_DEVICE_REMOVED;
        Slot* slot = FindSlot(kNotSent);
        if (slot == nullptr)
            return KEL_ERROR_NOT_ENOUGH_MEMORY;
        // A counter that wraps to 0 is stepped once more, to 1, because 0 means no message.
        const uint32_t seqnum = ++m_lastSeqnum != 0 ? m_lastSeqnum : ++m_lastSeqnum;
        *slot = Slot{true, seqnum, 0,
                     (urb.endpoint & 0x0F) == kControlEndpoint
                         ? KelDeadlineAfterMs(kControlTimeoutMs)
                         : KEL_NO_DEADLINE,
                     urb};
        // The slot is filled and the overlapped begun before anything is sent, so even the fastest
        // reply finds both ready.
        urb.overlapped->Begin();
        WriteHeader(header, kCmdSubmit, seqnum);
    }
    PutBe32(header + kOffDirection, urb.in ? kDirIn : kDirOut);
    PutBe32(header + kOffEndpoint, urb.endpoint & 0x0F);
    PutBe32(header + kOffFlags, urb.in ? kFlagDirIn : 0);
    PutBe32(header + kOffLength, urb.length);
    std::memcpy(header + kOffSetup, urb.setup, sizeof urb.setup);
    // Input sends the header alone, as its data comes with the reply; SendAll passes over the
    // empty second piece.
    iovec pieces[2] = {{header, sizeof header}, {urb.data, urb.in ? 0 : urb.length}};
    // The bytes go from the caller's buffer to the socket: no copy of our own.
    if (m_stream.SendAll(pieces, 2, KelDeadlineAfterMs(kMessageTimeoutMs), m_closing) !=
        EKelStream::Done)
        Drop();
    // Pending even after a failed send: the slot is already in the table, and once Drop has woken
    // the receiver, FailAll completes it as removed. Returning an error as well would report the
    // transfer twice.
    return KEL_ERROR_IO_PENDING;
}

// The transfers still complete to their caller, as aborted or with their own result if that reply
// comes first.
void CKelUsbIpDevice::Unlink(const void* owner, uint8_t endpoint)
{
    SendUnlinks(owner, endpoint, false);
}

// After this returns, the owner's buffers and overlappeds are not touched again. A send or a reply
// in progress is waited out through the two locks, and the slots no longer point at them.
void CKelUsbIpDevice::Forget(const void* owner)
{
    SendUnlinks(owner, CKelUsbIpDevice::kAnyEndpoint, true);
}

bool CKelUsbIpDevice::SendUnlinks(const void* owner, uint8_t endpoint, bool forget)
{
    std::lock_guard<std::mutex> sending(m_sendLock);
    uint8_t messages[kSlots][kUrbHeaderSize];
    iovec pieces[kSlots];
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(m_tableLock);
        if (m_removed)
            return true;
        for (Slot& slot : m_slots) {
            if (!slot.used || slot.urb.owner != owner ||
                (endpoint != CKelUsbIpDevice::kAnyEndpoint && slot.urb.endpoint != endpoint))
                continue;
            // Direction and length stay, because a reply may still bring data that has to be
            // measured and drained. This comes before the test for an earlier unlink, so transfers
            // already being cancelled are forgotten too.
            if (forget)
                slot.urb = SKelUrb{slot.urb.endpoint, slot.urb.in, {}, nullptr, slot.urb.length,
                                   nullptr, nullptr};
            PendingUnlink* record = nullptr;
            for (PendingUnlink& u : m_unlinks)
                if (u.seqnum == 0 && record == nullptr)
                    record = &u;
            if (slot.unlinkSeqnum != 0 || record == nullptr)
                continue;
            const uint32_t seqnum = ++m_lastSeqnum != 0 ? m_lastSeqnum : ++m_lastSeqnum;
            slot.unlinkSeqnum = seqnum;
            // A transfer without a limit gets one here. If the server answers neither the transfer
            // nor the unlink in time, the receiver ends the connection.
            slot.deadlineNs = KelDeadlineAfterMs(kUnlinkTimeoutMs);
            *record = PendingUnlink{seqnum, slot.deadlineNs};
            WriteHeader(messages[count], kCmdUnlink, seqnum);
            // In an unlink message this field carries the sequence number of the transfer to
            // cancel, not flags.
            PutBe32(messages[count] + kOffFlags, slot.seqnum);
            pieces[count] = {messages[count], kUrbHeaderSize};
            ++count;
        }
    }
    if (count == 0)
        return true;
    if (m_stream.SendAll(pieces, count, KelDeadlineAfterMs(kMessageTimeoutMs), m_closing) ==
        EKelStream::Done)
        return true;
    // Part of a message may have gone out, and the server would take whatever followed as its
    // rest, so the connection cannot be used further.
    Drop();
    return false;
}

// Submits one control transfer and blocks until it completes. The overlapped lives on this stack,
// so returning earlier would leave the receiver a dangling pointer. It must not be called on the
// receiver thread, which would wait for itself.
uint32_t CKelUsbIpDevice::Control(const uint8_t (&setup)[8], uint8_t* data, uint32_t length,
                                  uint32_t& transferred)
{
    transferred = 0;
    CKelOverlapped done;
    if (!done.IsValid())
        return KEL_ERROR_NOT_ENOUGH_MEMORY;
    SKelUrb urb;
    urb.endpoint = kControlEndpoint;
    urb.in = (setup[0] & 0x80) != 0;
    std::memcpy(urb.setup, setup, sizeof urb.setup);
    urb.data = data;
    urb.length = length;
    urb.overlapped = &done;
    urb.owner = &done;
    const uint32_t status = Submit(urb);
    if (status != KEL_ERROR_IO_PENDING)
        return status;
    // Bounded: past its limit the transfer ends the connection, and with it every transfer.
    done.WaitDone();
    transferred = done.Transferred();
    return done.Status();
}

// Only signals: the receiver sees the event, leaves its loop and cleans up, so this can be called
// with m_sendLock held.
void CKelUsbIpDevice::Drop()
{
    m_closing.Set();
}

CKelUsbIpDevice::Slot* CKelUsbIpDevice::FindSlot(uint32_t seqnum)
{
    for (Slot& slot : m_slots)
        if (seqnum == kNotSent ? !slot.used : slot.used && slot.seqnum == seqnum)
            return &slot;
    return nullptr;
}

// The caller holds m_tableLock. A forgotten transfer has no overlapped and just frees its slot.
void CKelUsbIpDevice::Finish(Slot& slot, uint32_t status, uint32_t transferred)
{
    if (slot.urb.overlapped != nullptr)
        slot.urb.overlapped->Complete(status, transferred);
    slot = Slot{};
}

void CKelUsbIpDevice::FailAll()
{
    // Set under the lock before the slots are emptied, and never cleared, so no new transfer can
    // enter the table behind this loop.
    m_removed = true;
    for (Slot& slot : m_slots)
        if (slot.used)
            Finish(slot, KEL_USB_DEVICE_REMOVED, 0);
    for (PendingUnlink& unlink : m_unlinks)
        unlink = PendingUnlink{};
}

uint64_t CKelUsbIpDevice::NextDeadline() const
{
    // KEL_NO_DEADLINE is the largest value, so any real limit is smaller, and it is the result
    // when nothing has one.
    uint64_t next = KEL_NO_DEADLINE;
    for (const Slot& slot : m_slots)
        if (slot.used && slot.deadlineNs < next)
            next = slot.deadlineNs;
    for (const PendingUnlink& unlink : m_unlinks)
        if (unlink.seqnum != 0 && unlink.deadlineNs < next)
            next = unlink.deadlineNs;
    return next;
}

void CKelUsbIpDevice::Receive()
{
    while (ReceiveOne()) {
    }
    // Signalled before the table is cleared, so that a sender waiting on a full socket gives up
    // too.
    m_closing.Set();
    std::lock_guard<std::mutex> guard(m_tableLock);
    FailAll();
}

bool CKelUsbIpDevice::ReceiveOne()
{
    // A transfer submitted meanwhile may bring an earlier limit: look again at least every
    // second. That is a sleeping wait, not a poll of the clock.
    constexpr uint32_t kRecheckMs = 1000;
    uint64_t deadline = 0;
    {
        std::lock_guard<std::mutex> guard(m_tableLock);
        deadline = NextDeadline();
    }
    const uint64_t recheck = KelDeadlineAfterMs(kRecheckMs);
    const EKelStream waited =
        m_stream.WaitReadable(deadline < recheck ? deadline : recheck, m_closing);
    // With a limit 5 s away the wait ends after 1 s, the limit has not passed, and the loop goes
    // on. Once a limit has passed, false ends the connection and not just the late transfer.
    if (waited == EKelStream::Timeout)
        return KelMonotonicNs() < deadline;
    if (waited != EKelStream::Done)
        return false;
    uint8_t header[kUrbHeaderSize];
    if (m_stream.ReceiveExact(header, sizeof header, KelDeadlineAfterMs(kMessageTimeoutMs),
                              m_closing) != EKelStream::Done)
        return false;
    switch (KelGetBe32(header + kOffCommand)) {
    case kRetSubmit:
        return ReceiveSubmitReply(header);
    case kRetUnlink:
        return ReceiveUnlinkReply(header);
    default:
        // The size of an unknown message is unknown too, so the start of the next one could not be
        // found.
        return false;
    }
}

bool CKelUsbIpDevice::ReceiveSubmitReply(const uint8_t* header)
{
    const uint32_t seqnum = KelGetBe32(header + kOffSeqnum);
    const auto status = static_cast<int32_t>(KelGetBe32(header + kOffFlags));
    const uint32_t actual = KelGetBe32(header + kOffLength);
    // Stays locked while the data is read, so that Forget cannot take the buffer away in the
    // middle of it.
    std::lock_guard<std::mutex> guard(m_tableLock);
    Slot* slot = seqnum != kNotSent ? FindSlot(seqnum) : nullptr;
    // A reply to nothing asked, or with more than was asked for: the stream cannot be trusted.
    if (slot == nullptr || actual > slot->urb.length)
        return false;
    // For output, actual just counts the bytes the device took, and no data follows the header.
    // Input for a forgotten transfer is read and thrown away, which keeps the stream at a message
    // boundary.
    if (slot->urb.in && actual > 0) {
        const uint64_t deadline = KelDeadlineAfterMs(kMessageTimeoutMs);
        // Straight into the caller's buffer, the one copy of the bytes.
        const bool read = slot->urb.data != nullptr
                              ? m_stream.ReceiveExact(slot->urb.data, actual, deadline,
                                                      m_closing) == EKelStream::Done
                              : Drain(actual, deadline);
        if (!read)
            return false;
    }
    Finish(*slot, KelUsbIpStatusToCode(status), actual);
    return true;
}

bool CKelUsbIpDevice::ReceiveUnlinkReply(const uint8_t* header)
{
    const uint32_t seqnum = KelGetBe32(header + kOffSeqnum);
    std::lock_guard<std::mutex> guard(m_tableLock);
    // The record is separate from the slot because the transfer's own reply may come first and
    // free the slot. The unlink's reply is then still recognised here, and no slot matches it
    // below.
    PendingUnlink* record = nullptr;
    // Free records hold 0, so a reply numbered 0 must not be matched against them.
    for (PendingUnlink& unlink : m_unlinks)
        if (seqnum != 0 && unlink.seqnum == seqnum)
            record = &unlink;
    if (record == nullptr)
        return false;
    *record = PendingUnlink{};
    // Still outstanding: the server cancelled it and sends no reply of its own for it.
    for (Slot& slot : m_slots)
        if (slot.used && slot.unlinkSeqnum == seqnum)
            Finish(slot, KEL_ERROR_OPERATION_ABORTED, 0);
    return true;
}

bool CKelUsbIpDevice::Drain(uint32_t length, uint64_t deadlineNs)
{
    // 1200 bytes go as 512, 512 and 176, all under the one deadline.
    uint8_t sink[512];
    while (length > 0) {
        const uint32_t piece = length < sizeof sink ? length : sizeof sink;
        if (m_stream.ReceiveExact(sink, piece, deadlineNs, m_closing) != EKelStream::Done)
            return false;
        length -= piece;
    }
    return true;
}
