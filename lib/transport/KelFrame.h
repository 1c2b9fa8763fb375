// Layout of a device frame: an 8-byte header, one 6-byte header per record, then the payloads.
// Two-byte fields are big-endian. The links carry such frames, the discovery probe among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KelByteOrder.h"

namespace KelFrame {

constexpr uint8_t kStartMark = 0x5A;
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kRecordHeaderSize = 6;
constexpr uint32_t kMaxRecords = 255;
constexpr uint16_t kFirstSequence = 10;
constexpr uint32_t kMaxFrameLength = 0xFFFF;

constexpr size_t kOffRecordCount = 1;
constexpr size_t kOffTotalLength = 2;
constexpr size_t kOffTryEcho = 4;
constexpr size_t kOffTryIndex = 5;
constexpr size_t kOffSequence = 6;

constexpr size_t kRecOffChannel = 0;
constexpr size_t kRecOffLength = 2;
constexpr size_t kRecOffOffset = 4;

// The discovery probe: one record for channel 1 without payload, sequence number 1.
constexpr uint16_t kProbeSequence = 1;
constexpr uint8_t kProbeChannel = 1;
constexpr uint32_t kProbeLength = kHeaderSize + kRecordHeaderSize;

// Whether `length` bytes are a reply to the discovery probe: a start mark, a total length equal
// to what came, and the probe's sequence number.
inline bool IsProbeReply(const uint8_t* reply, uint32_t length)
{
    return length >= kHeaderSize && reply[0] == kStartMark &&
           KelGetBe16(reply + kOffTotalLength) == length &&
           KelGetBe16(reply + kOffSequence) == kProbeSequence;
}

// Writes a frame header that asks for no try echo.
inline void WriteHeader(uint8_t* frame, uint8_t recordCount, uint32_t totalLength,
                        uint8_t tryIndex, uint16_t sequence)
{
    frame[0] = kStartMark;
    frame[kOffRecordCount] = recordCount;
    KelPutBe16(frame + kOffTotalLength, totalLength);
    frame[kOffTryEcho] = 0;
    frame[kOffTryIndex] = tryIndex;
    KelPutBe16(frame + kOffSequence, sequence);
}

inline void WriteRecordHeader(uint8_t* header, uint8_t channel, uint32_t length, uint32_t offset)
{
    header[kRecOffChannel] = channel;
    header[1] = 0;
    KelPutBe16(header + kRecOffLength, length);
    KelPutBe16(header + kRecOffOffset, offset);
}

// The largest frame a link of `linkSize` bytes can carry: the total length field has 16 bits.
inline uint32_t FrameCapacity(uint32_t linkSize)
{
    return linkSize < kMaxFrameLength ? linkSize : kMaxFrameLength;
}

// The sequence number of the next frame: one up, and never below 10.
inline uint16_t NextSequence(uint16_t current)
{
    const uint16_t next = static_cast<uint16_t>(current + 1);
    return next < kFirstSequence ? kFirstSequence : next;
}

}  // namespace KelFrame
