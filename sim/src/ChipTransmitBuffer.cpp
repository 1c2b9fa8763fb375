/*
 * Queues bytes in a ring and packs them into 64-byte packets, each led by two status bytes, to
 * fill a host's read. Push appends data and may note a cut, Plan works out what a read would get
 * without changing anything, and WritePackets carries that plan out through Pop. A layout holds
 * only byte counts for the data at the front, so it must be written before other data is taken or
 * Clear is called.
 */
#include "ChipTransmitBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ostrelsim {

ChipTransmitBuffer::ChipTransmitBuffer() : ring_(std::make_unique<uint8_t[]>(kCapacity)) {}

bool ChipTransmitBuffer::Push(const uint8_t* data, std::size_t length, std::size_t cutAfter)
{
    if (length > kCapacity - Size())
        return false;
    if (length == 0)
        return true;
    // Cuts beyond the last few replies are not kept: a reply then simply goes out uncut.
    if (cutAfter != 0 && cutCount_ < kMaxCuts) {
        // A cut is kept as a stream position, so it must be worked out before write_ moves on:
        // with write_ at 100 and cutAfter 3 it is 103.
        cuts_[(firstCut_ + cutCount_) % kMaxCuts] = write_ + cutAfter;
        ++cutCount_;
    }
    const std::size_t at = static_cast<std::size_t>(write_ % kCapacity);
    const std::size_t first = std::min(length, kCapacity - at);
    std::memcpy(ring_.get() + at, data, first);
    std::memcpy(ring_.get(), data + first, length - first);
    write_ += length;
    return true;
}

void ChipTransmitBuffer::Clear()
{
    read_ = write_ = 0;
    firstCut_ = cutCount_ = 0;
}

std::size_t ChipTransmitBuffer::ToNextCut() const
{
    if (cutCount_ == 0)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(cuts_[firstCut_] - read_);
}

// With 100 bytes waiting, no cut and the latency period over, a 512-byte read gets 62 and 38 data
// bytes, 104 bytes in total. Before the period is over the same read gets nothing, not even the
// full packet.
ChipTransmitBuffer::Layout ChipTransmitBuffer::Plan(std::size_t length, bool latencyOver) const
{
    const std::size_t available = Size();
    const std::size_t cut = ToNextCut();
    Layout layout;
    for (;;) {
        const std::size_t room = length - layout.totalBytes;
        // No room for another packet: the read is full.
        if (room < kStatusBytes) {
            layout.ready = true;
            return layout;
        }
        const std::size_t packet = std::min(room, kPacketSize);
        const std::size_t capacity = packet - kStatusBytes;
        const std::size_t taken = layout.dataBytes;
        const std::size_t data = std::min({capacity, available - taken, cut >= taken ? cut - taken : 0});
        const bool filled = data == capacity;
        // A cut right at the end of a full packet leaves cut - taken at 0 in the next round, which
        // adds a packet of two status bytes if the read has room.
        if (filled && packet == kPacketSize) {
            layout.dataBytes += data;
            layout.totalBytes += packet;
            continue;
        }
        // A packet below 64 bytes ends the read: at once when it fills the read or ends at a cut,
        // otherwise when the latency period is over.
        if (!filled && taken + data != cut && !latencyOver)
            return {};
        layout.dataBytes += data;
        layout.totalBytes += kStatusBytes + data;
        layout.ready = true;
        return layout;
    }
}

void ChipTransmitBuffer::WritePackets(const Layout& layout, uint8_t* out)
{
    std::size_t data = layout.dataBytes;
    std::size_t written = 0;
    while (written < layout.totalBytes) {
        const std::size_t packetData = std::min({data, kPacketSize - kStatusBytes, layout.totalBytes - written - kStatusBytes});
        std::memcpy(out + written, kModemStatus, kStatusBytes);
        Pop(out + written + kStatusBytes, packetData);
        written += kStatusBytes + packetData;
        data -= packetData;
    }
}

void ChipTransmitBuffer::Pop(uint8_t* out, std::size_t n)
{
    const std::size_t at = static_cast<std::size_t>(read_ % kCapacity);
    const std::size_t first = std::min(n, kCapacity - at);
    std::memcpy(out, ring_.get() + at, first);
    std::memcpy(out + first, ring_.get(), n - first);
    read_ += n;
    // Dropping the cuts already reached keeps cuts_[firstCut_] above read_, so the subtraction in
    // ToNextCut cannot wrap.
    while (cutCount_ > 0 && cuts_[firstCut_] <= read_) {
        firstCut_ = (firstCut_ + 1) % kMaxCuts;
        --cutCount_;
    }
}

} // namespace ostrelsim
