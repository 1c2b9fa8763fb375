// The chip's OUT pipe, written synchronously with a short limit. After any failed write the
// pipe is reset and a zero-length packet sent, so the next write starts clean.
#pragma once

#include <cstdint>

#include "CUf_Pipe.h"

class CUf_Writer : public CUf_Pipe {
public:
    static constexpr uint8_t kEndpoint = 0x02;
    static constexpr uint32_t kWriteTimeoutMs = 100;
    static constexpr uint32_t kZeroPacketTimeoutMs = 1000;

    explicit CUf_Writer(uint8_t endpointAddress = kEndpoint) : CUf_Pipe(endpointAddress) {}

    // KEL_STATUS_PIPE_DIRECTION for an IN endpoint.
    uint32_t Bind(const char* path);
    // Length 0 sends nothing; `length` becomes the bytes written.
    uint32_t Write(const uint8_t* data, uint32_t& length);
    // Closes the handle when the unbind succeeds or the device has gone.
    uint32_t Unbind();
    // Resets the pipe and sends a zero-length packet; the reset's result.
    uint32_t ResetAndFlush();
};
