// One USB device built on an FTDI chip: the device frames travel in the chip's OUT byte stream
// and come back in its 64-byte IN packets, whose data the reader thread hands on. While no
// device object holds the provider, what arrives is the discovery reply and is collected in
// the probe receive buffer.
#pragma once

#include <cstdint>

#include "CKelBaseTransportProvider.h"
#include "CKel_Ftdi_Connection.h"
#include "CUf_Dev.h"

class CKel_Ftdi_Tp : public CKelBaseTransportProvider, public CUf_Dev {
public:
    CKel_Ftdi_Tp() : CKelBaseTransportProvider(KEL_BUS_FTDI) {}
    // Stops the reader before the buffers it fills go.
    ~CKel_Ftdi_Tp() override;

    KEL_STATUS Open() override;
    // Frees the frame buffers and closes the reader pipe (its thread and buffers go).
    void Close() override;
    // Clears stale data from both pipes.
    void PrepareRetry(uint8_t tryIndex) override;
    void FrameReceived(uint32_t) override {}
    // KEL_STATUS_NO_DEVICES once the driver reports the device gone.
    KEL_STATUS Send(const uint8_t* data, int32_t length, uint32_t reserved,
                    uint32_t* sent) override;
    KEL_STATUS StartReception() override;
    KEL_STATUS StopReception() override;
    KEL_STATUS SendProbe(uint8_t probeNumber) override;
    KEL_STATUS CheckProbeReply() override;

    void BuildProbe();
    // The reader's buffer size and the probe buffers. A send size below the probe frame's 14
    // bytes, or a size beyond what a signed 32-bit length carries, is refused with
    // KEL_STATUS_INVALID_PARAMS.
    KEL_STATUS SetBufferSizes(uint32_t sendSize, uint32_t receiveSize);
    // Opens the device by its path and starts the chip; the driver's already-open code when it
    // is open (nothing else happens then). A path that does not fit the path buffer is refused
    // with KEL_STATUS_INVALID_PARAMS.
    uint32_t OpenUsb();
    const CKel_Ftdi_Connection* Connection() const;

private:
    // The reader's callback: hands the bytes on to the device object, or collects them as the
    // discovery reply.
    static void OnUsbData(const uint8_t* data, int32_t length, void* context);

    uint32_t m_probeReplyCount = 0;
    bool m_reallocating = false;
};
