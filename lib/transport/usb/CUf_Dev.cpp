/*
 * Brings the chip into service and sends its vendor requests over the device handle. Start is the
 * entry point: it configures the device and opens both pipes once, then purges and sets the
 * latency on each call. Errors are passed up as nonzero codes, and the first one ends the
 * sequence.
 */
#include "CUf_Dev.h"

#include "KelLittleEndian.h"

namespace {

constexpr uint8_t kRequestReset = 0;
constexpr uint16_t kPurgeReceive = 1;
constexpr uint16_t kPurgeTransmit = 2;
constexpr uint8_t kRequestSetLatency = 9;
constexpr uint8_t kRequestGetLatency = 10;

}  // namespace

CUf_Dev::~CUf_Dev() = default;

uint32_t CUf_Dev::Open(UsbReadCallback callback, void* context)
{
    // Configuration 0 with one interface: interface 0, its alternate setting, the largest
    // transfer.
    uint8_t request[KEL_SET_CONFIGURATION_INPUT] = {};
    // Fields not written here stay zero, which selects configuration 0 and interface 0.
    KelPutLe16(request + 2, 1);
    KelPutLe16(request + 6, m_alternateSetting);
    KelPutLe32(request + 8, kMaxTransferSize);
    const uint32_t configured = SetConfiguration(request);
    if (configured != 0 && configured != KEL_USB_CONFIGURED)
        return configured;
    const uint32_t bound = m_writer.Bind(m_devicePath);
    if (bound != 0)
        return bound;
    // The callback is in place before the reader opens, so the reader has a receiver from the
    // start.
    m_reader.SetCallback(callback, context);
    return m_reader.Open(m_devicePath);
}

uint32_t CUf_Dev::Start(UsbReadCallback callback, void* context, uint8_t latencyMs)
{
    if (!m_opened) {
        const uint32_t opened = Open(callback, context);
        if (opened != 0) {
            // Open can fail with the writer already bound, so everything is undone, and m_opened
            // stays false so that the next Start tries Open again.
            Close();
            return opened;
        }
        m_opened = true;
    }
    const uint32_t purged = Purge();
    return purged != 0 ? purged : SetLatency(latencyMs);
}

uint32_t CUf_Dev::VendorRequestOut(uint8_t request, uint16_t value)
{
    uint32_t none = 0;
    return VendorOut(VendorRecord(request, value), nullptr, none);
}

uint32_t CUf_Dev::Purge()
{
    // The two directions are purged by separate requests; the transmit side is skipped if the
    // receive side fails.
    const uint32_t receive = VendorRequestOut(kRequestReset, kPurgeReceive);
    return receive != 0 ? receive : VendorRequestOut(kRequestReset, kPurgeTransmit);
}

uint32_t CUf_Dev::SetLatency(uint8_t latencyMs)
{
    const uint32_t set = VendorRequestOut(kRequestSetLatency, latencyMs);
    if (set != 0)
        return set;
    // The value read back is not compared: the request's success is what counts.
    uint8_t readBack = 0;
    uint32_t length = sizeof readBack;
    return VendorIn(VendorRecord(kRequestGetLatency, 0), &readBack, length);
}

uint32_t CUf_Dev::Close()
{
    // Both pipes are let go before the configuration they belong to.
    m_writer.Unbind();
    m_reader.Close();
    Unconfigure();
    return 0;
}
