// The FTDI chip as a USB device: its configuration, its OUT and IN pipes, and the chip's vendor
// requests (purge, latency timer). The device handle of this object carries the device-wide
// requests; each pipe has a handle of its own.
#pragma once

#include <cstdint>

#include "CUf_Reader.h"
#include "CUf_Writer.h"
#include "CWexio.h"

class CUf_Dev : public CWexio {
public:
    static constexpr uint32_t kPathSize = 1024;
    static constexpr uint32_t kMaxTransferSize = 16384;

    CUf_Dev() = default;
    ~CUf_Dev() override;

    // Selects the configuration (already configured counts as success), binds the writer,
    // installs the callback and opens the reader.
    uint32_t Open(UsbReadCallback callback, void* context);
    // Opens on the first call; then purges the chip and sets its latency timer.
    uint32_t Start(UsbReadCallback callback, void* context, uint8_t latencyMs);
    uint32_t Purge();
    uint32_t SetLatency(uint8_t latencyMs);
    uint32_t Close();

    CUf_Reader& Reader() { return m_reader; }
    CUf_Writer& Writer() { return m_writer; }

protected:
    // The path the pipes open; the owner fills it before Start.
    char m_devicePath[kPathSize] = {};

private:
    uint32_t VendorRequestOut(uint8_t request, uint16_t value);

    // Destroyed in reverse: the writer first, then the reader, then (base) the device handle.
    CUf_Reader m_reader;
    CUf_Writer m_writer;
    bool m_opened = false;
    uint16_t m_alternateSetting = 0;
};
