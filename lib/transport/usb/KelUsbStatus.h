// Status codes of the USB pipes, beside the interface's and the driver's.
#pragma once

#include <cstdint>

constexpr uint32_t KEL_STATUS_PIPE_DIRECTION = 0xF0000800;
constexpr uint32_t KEL_STATUS_READER_NOT_OPEN = 0xF0000801;
constexpr uint32_t KEL_STATUS_READER_RUNNING = 0xF0000802;
constexpr uint32_t KEL_STATUS_READER_NO_THREAD = 0xF0000803;
