// Wire-level lines: one device frame, its header and record headers decoded, then its first
// kShownBytes bytes in hexadecimal. The example request with sequence number 10 reads
//   tx seq 10 try 0 echo 0 length 22 records 2 [0x38 1@20] [0x40 1@21] bytes 22: 5A 02 00 16 ...
// Record headers are decoded as far as the shown bytes hold them; a frame too short for its
// header shows its bytes alone.
#pragma once

#include <cstdint>

#include "CKelTraceLine.h"

namespace KelTraceFrame {

constexpr uint32_t kShownBytes = 256;

// Appends the decoded frame of `length` bytes to `line`; `direction` names it ("tx", "rx").
void Describe(CKelTraceLine& line, const char* direction, const uint8_t* frame, uint32_t length);

// Traces the frame at wire level on the calling thread, for device `id`.
void Trace(const char* id, const char* direction, const uint8_t* frame, uint32_t length);

}  // namespace KelTraceFrame
