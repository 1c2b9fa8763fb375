// The constants of unit cl_Ostrel: the device client's timing and block sizes. Qt-free and free of
// the binding, so that the terminal tool starts and talks to a device exactly as the demo does.
#pragma once

#include <cstdint>

constexpr uint32_t cSendPeriod = 1;
constexpr uint32_t cDisconnectTimeout = 500;
constexpr uint32_t cResponseTimeOut = 75;
constexpr uint32_t cRetryCount = 10;
constexpr uint32_t cMaxStdBufSize = 1500;
constexpr uint32_t cMaxStaticChannels = 256;
constexpr uint32_t cMaxBitIOBytes = 64;
constexpr uint32_t cCmdTimeOut = 500;
constexpr uint32_t WM_MESSAGE_KEL_READSTATIC = 0x400;  // WM_USER
constexpr uint32_t WM_MESSAGE_KEL_BITIO = 0x401;
constexpr uint32_t WM_MESSAGE_KEL_HW_STATUS = 0x402;
