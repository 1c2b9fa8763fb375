// A bound bulk pipe of the chip: its endpoint address (bit 7 for IN) and whether it is bound.
// Each pipe opens the device path with a handle of its own.
#pragma once

#include <cstdint>

#include "CWexioPipe.h"

class CUf_Pipe : public CWexioPipe {
public:
    explicit CUf_Pipe(uint8_t endpointAddress) : m_endpoint(endpointAddress) {}
    ~CUf_Pipe() override = default;

protected:
    bool IsInPipe() const { return (m_endpoint & 0x80) != 0; }

    uint8_t m_endpoint;
    bool m_bound = false;
};
