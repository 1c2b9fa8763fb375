// One open handle to a USB device of the driver, with the device-wide driver requests, and the
// lookup of device interfaces through the setup interface. Requests made through one handle
// never overlap: the request lock serialises them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "CKelOverlapped.h"
#include "KelDeviceIo.h"
#include "KelGuid.h"
#include "KelSetupApi.h"
#include "KelUsbCodes.h"

// The vendor-request record of the driver (18 bytes, little-endian fields): flags, request kind
// (2 = vendor), recipient (0 = device), a reserved byte, request, value, index.
struct SWexioVendorRequest {
    uint8_t bytes[KEL_VENDOR_REQUEST_INPUT] = {};
};

class CWexio {
public:
    static constexpr uint32_t kDeviceDescriptorSize = 18;

    CWexio() = default;
    virtual ~CWexio();
    CWexio(const CWexio&) = delete;
    CWexio& operator=(const CWexio&) = delete;

    // KEL_USB_ALREADY_OPEN if open (the first handle stays); KEL_USB_PATH_NOT_FOUND for a path
    // the driver does not know; the driver-information request must succeed.
    uint32_t Open(const char* path);
    uint32_t OpenInterface(uint32_t index, HKelDeviceList list, const SKelGuid* classGuid);
    // Safe to repeat.
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // KEL_USB_NOT_OPEN on a closed handle; otherwise the request, waited for without a limit.
    uint32_t Control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                     uint32_t outputLength, uint32_t* returned = nullptr);
    uint32_t GetDeviceDescriptor(uint8_t (&descriptor)[kDeviceDescriptorSize]);
    // `length`: the buffer's size in, the bytes returned out.
    uint32_t GetStringDescriptor(uint8_t* buffer, uint32_t& length, uint8_t index,
                                 uint16_t language);
    uint32_t SetConfiguration(const uint8_t (&request)[KEL_SET_CONFIGURATION_INPUT]);
    uint32_t Unconfigure();
    uint32_t VendorIn(const SWexioVendorRequest& request, uint8_t* buffer, uint32_t& length);
    uint32_t VendorOut(const SWexioVendorRequest& request, uint8_t* buffer, uint32_t& length);
    static SWexioVendorRequest VendorRecord(uint8_t request, uint16_t value);

    // The present devices that expose the class, or none (null) on failure.
    static HKelDeviceList GetClassDevices(const SKelGuid& classGuid);
    static void DestroyClassDevices(HKelDeviceList list);
    // Fetches the detail record of interface `index`; KEL_USB_NO_MORE_INTERFACES past the last.
    uint32_t GetInterfaceDetail(uint32_t index, HKelDeviceList list, const SKelGuid* classGuid);
    // The device path of the detail record, or null.
    const char* GetInterfacePath() const;

protected:
    HKelDevice m_handle = nullptr;

private:
    std::unique_ptr<CKelOverlapped> m_request;
    std::mutex m_requestLock;
    std::unique_ptr<uint8_t[]> m_detail;
    SKelDeviceInterfaceData m_interfaceData{KEL_DEVICE_INTERFACE_DATA_SIZE, {}, 0, 0};
};
