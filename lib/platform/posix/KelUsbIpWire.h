// The USB/IP protocol as the stand-in driver speaks it: message layouts and codes. Every
// integer on the wire is big-endian (KelByteOrder.h reads them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KelByteOrder.h"

namespace KelUsbIp {

constexpr uint16_t kVersion = 0x0111;
constexpr uint16_t kReqDevList = 0x8005;
constexpr uint16_t kRepDevList = 0x0005;
constexpr uint16_t kReqImport = 0x8003;
constexpr uint16_t kRepImport = 0x0003;
constexpr uint32_t kOpStatusOk = 0;
constexpr uint32_t kOpStatusBusy = 2;

constexpr size_t kOpHeaderSize = 8;
constexpr size_t kBusIdSize = 32;
constexpr size_t kDeviceRecordSize = 312;
constexpr size_t kInterfaceRecordSize = 4;
// Offsets inside a device record.
constexpr size_t kDevOffBusId = 0x100;
constexpr size_t kDevOffBusNum = 0x120;
constexpr size_t kDevOffDevNum = 0x124;
constexpr size_t kDevOffVendor = 0x12C;
constexpr size_t kDevOffProduct = 0x12E;
constexpr size_t kDevOffRelease = 0x130;
constexpr size_t kDevOffNumInterfaces = 0x137;

constexpr uint32_t kCmdSubmit = 1;
constexpr uint32_t kCmdUnlink = 2;
constexpr uint32_t kRetSubmit = 3;
constexpr uint32_t kRetUnlink = 4;
constexpr size_t kUrbHeaderSize = 48;
constexpr size_t kOffCommand = 0x00;
constexpr size_t kOffSeqnum = 0x04;
constexpr size_t kOffDevId = 0x08;
constexpr size_t kOffDirection = 0x0C;
constexpr size_t kOffEndpoint = 0x10;
constexpr size_t kOffFlags = 0x14;  // CMD_SUBMIT; the status in RET_*; the target in CMD_UNLINK
constexpr size_t kOffLength = 0x18;  // transfer_buffer_length, or actual_length in RET_SUBMIT
constexpr size_t kOffSetup = 0x28;
constexpr uint32_t kDirOut = 0;
constexpr uint32_t kDirIn = 1;
constexpr uint32_t kFlagDirIn = 0x200;

inline void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace KelUsbIp
