#pragma once

#include <cstddef>
#include <cstdint>

#include "Wire.h"

// The USB/IP messages as the server side reads and writes them; every header field big-endian.
namespace ostrelsim::usbip {

constexpr uint16_t kVersion = 0x0111;
constexpr uint16_t kReqDevlist = 0x8005;
constexpr uint16_t kRepDevlist = 0x0005;
constexpr uint16_t kReqImport = 0x8003;
constexpr uint16_t kRepImport = 0x0003;

// The statuses of OP_REP_IMPORT the server answers.
enum OpStatus : uint32_t { kOk = 0, kDevBusy = 2, kNoDev = 4 };

constexpr std::size_t kOpHeaderSize = 8;
constexpr std::size_t kBusIdSize = 32;
constexpr std::size_t kImportRequestSize = kOpHeaderSize + kBusIdSize;
constexpr std::size_t kDeviceRecordSize = 312;
constexpr std::size_t kInterfaceRecordSize = 4;
constexpr std::size_t kUrbHeaderSize = 48;
constexpr std::size_t kSetupOffset = 0x28;

constexpr uint32_t kCmdSubmit = 1;
constexpr uint32_t kCmdUnlink = 2;
constexpr uint32_t kRetSubmit = 3;
constexpr uint32_t kRetUnlink = 4;
constexpr uint32_t kDirOut = 0;
constexpr uint32_t kDirIn = 1;

// URB status: negative Linux errno values.
constexpr int32_t kStalled = -32;
constexpr int32_t kUnlinked = -104;

// Largest transfer a submit may ask for; larger ones are a protocol error.
constexpr uint32_t kMaxTransfer = 65536;

inline void PutOpHeader(uint8_t* out, uint16_t code, uint32_t status)
{
    wire::PutBe16(out, kVersion);
    wire::PutBe16(out + 2, code);
    wire::PutBe32(out + 4, status);
}

// RET_SUBMIT and RET_UNLINK: only command, seqnum, status and (for RET_SUBMIT) actual_length are set.
inline void PutReturnHeader(uint8_t* out, uint32_t command, uint32_t seqnum, int32_t status, uint32_t actualLength)
{
    for (std::size_t i = 0; i < kUrbHeaderSize; ++i)
        out[i] = 0;
    wire::PutBe32(out, command);
    wire::PutBe32(out + 4, seqnum);
    wire::PutBe32(out + 0x14, static_cast<uint32_t>(status));
    wire::PutBe32(out + 0x18, actualLength);
}

// The fields of CMD_SUBMIT that the device looks at.
struct Submit {
    uint32_t seqnum = 0;
    uint32_t devid = 0;
    uint32_t direction = 0;
    uint32_t endpoint = 0;
    uint32_t length = 0;
    uint32_t packets = 0;
    const uint8_t* setup = nullptr;  // 8 bytes, USB's own little-endian layout
};

inline Submit ParseSubmit(const uint8_t* header)
{
    Submit s;
    s.seqnum = wire::GetBe32(header + 4);
    s.devid = wire::GetBe32(header + 8);
    s.direction = wire::GetBe32(header + 0x0C);
    s.endpoint = wire::GetBe32(header + 0x10);
    s.length = wire::GetBe32(header + 0x18);
    s.packets = wire::GetBe32(header + 0x20);
    s.setup = header + kSetupOffset;
    return s;
}

} // namespace ostrelsim::usbip
