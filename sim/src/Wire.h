#pragma once

#include <cstddef>
#include <cstdint>

// Byte order of the device frames (header fields and record headers big-endian, measurement values
// little-endian) and of the USB/IP headers (big-endian).
namespace ostrelsim::wire {

inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t GetBe32(const uint8_t* p) { return static_cast<uint32_t>(GetBe16(p)) << 16 | GetBe16(p + 2); }

inline void PutBe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void PutBe32(uint8_t* p, uint32_t v)
{
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

inline void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr uint8_t kStartMark = 0x5A;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kRecordHeaderSize = 6;
// Largest datagram the simulator builds: the largest reply plus room for a garbage prefix.
constexpr std::size_t kMaxReplySize = 16384;
constexpr std::size_t kMaxDatagram = kMaxReplySize + 256;
// Largest datagram the simulator reads.
constexpr std::size_t kMaxRequest = 65536;

} // namespace ostrelsim::wire
