/*
 * Checks a request datagram once, then reads its fields straight from the caller's buffer without
 * copying or checking again. The accessors therefore need a Parse that returned true, and a buffer
 * that stays alive and unchanged.
 */
#include "RequestFrame.h"

#include "Wire.h"

namespace ostrelsim {

using namespace wire;

bool RequestFrame::Parse(const uint8_t* data, std::size_t length)
{
    // Cleared first, so a failed parse does not leave the previous frame in place.
    data_ = nullptr;
    length_ = 0;
    if (length < kHeaderSize || data[0] != kStartMark || data[1] == 0 || GetBe16(data + 2) != length)
        return false;
    const std::size_t count = data[1];
    std::size_t expectedOffset = kHeaderSize + kRecordHeaderSize * count;
    if (expectedOffset > length)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* header = data + kHeaderSize + kRecordHeaderSize * i;
        const std::size_t payloadLength = GetBe16(header + 2);
        const std::size_t offset = GetBe16(header + 4);
        // An empty payload may also name offset 0, as the probe frame's does.
        const bool emptyAtZero = payloadLength == 0 && offset == 0;
        // expectedOffset never exceeds length here, so the subtraction cannot wrap. After a
        // payload of 4 bytes the next offset must be 4 higher.
        if ((offset != expectedOffset && !emptyAtZero) || payloadLength > length - expectedOffset)
            return false;
        expectedOffset += payloadLength;
    }
    // Bytes left behind the last payload also make the frame invalid.
    if (expectedOffset != length)
        return false;
    data_ = data;
    length_ = length;
    return true;
}

bool RequestFrame::IsProbe() const { return Sequence() == 1 && RecordCount() == 1 && Record(0).channel == 1; }

uint16_t RequestFrame::Sequence() const { return GetBe16(data_ + 6); }

RequestRecord RequestFrame::Record(std::size_t index) const
{
    const uint8_t* header = data_ + kHeaderSize + kRecordHeaderSize * index;
    return {header[0], data_ + GetBe16(header + 4), GetBe16(header + 2)};
}

} // namespace ostrelsim
