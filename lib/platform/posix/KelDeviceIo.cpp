/*
 * Offers a USB device through file-style calls: open, control codes, read, write, cancel and
 * close. A handle pairs a shared device with at most one bound endpoint, which must be bound
 * before reads, writes, resets and aborts. Transfers are built as URBs and handed to the device's
 * Submit, then complete later on the caller's overlapped record, which KelGetOverlappedResult
 * reads. The handle's address marks the URBs as its own, so cancelling or closing one handle
 * leaves the transfers of others alone.
 */
#include "KelDeviceIo.h"

#include <cstring>
#include <new>

#include "CKelUsbDriver.h"
#include "KelLittleEndian.h"
#include "KelUsbCodes.h"

struct SKelDeviceFile {
    // Shared with the other handles open on the same device, so closing one handle need not end
    // the device.
    std::shared_ptr<CKelUsbIpDevice> device;
    uint8_t endpoint = 0;
    // `endpoint` has meaning only while this is true; unbinding leaves the old value behind.
    bool bound = false;
};

namespace {

constexpr uint8_t kEndpointIn = 0x80;
// The length field of a setup packet has 16 bits.
constexpr uint32_t kLargestControlLength = 0xFFFF;

// Fills the eight setup bytes, low byte first as USB requires: a value of 0x0302 goes out as 02
// 03. The length in the packet is cut to 16 bits while urb.length keeps the full value, which lets
// SubmitControl refuse one that is too large.
void SetSetup(SKelUrb& urb, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
              uint32_t length)
{
    const uint16_t wLength = static_cast<uint16_t>(length);
    const uint8_t setup[8] = {requestType,
                              request,
                              static_cast<uint8_t>(value),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index),
                              static_cast<uint8_t>(index >> 8),
                              static_cast<uint8_t>(wLength),
                              static_cast<uint8_t>(wLength >> 8)};
    std::memcpy(urb.setup, setup, sizeof setup);
    // Bit 7 of the request type gives the direction, so the packet and the URB cannot disagree.
    urb.in = (requestType & kEndpointIn) != 0;
    urb.length = length;
}

// A control transfer through the handle, completing on the caller's record.
uint32_t SubmitControl(HKelDevice handle, SKelUrb& urb, void* data, CKelOverlapped& overlapped)
{
    if (urb.length > kLargestControlLength || (urb.length != 0 && data == nullptr))
        return KEL_ERROR_INVALID_PARAMETER;
    urb.endpoint = 0;
    urb.data = static_cast<uint8_t*>(data);
    urb.overlapped = &overlapped;
    // Unlink and Forget are later called with this same pointer to find the handle's transfers.
    urb.owner = handle;
    return handle->device->Submit(urb);
}

uint32_t GetDescriptor(HKelDevice handle, const uint8_t* input, uint32_t inputLength,
                       void* output, uint32_t outputLength, CKelOverlapped& overlapped)
{
    if (input == nullptr || inputLength < KEL_GET_DESCRIPTOR_INPUT)
        return KEL_ERROR_INVALID_PARAMETER;
    SKelUrb urb;
    // A larger output buffer is cut down here, since SubmitControl would refuse a length above
    // 0xFFFF.
    const uint32_t length = outputLength < 0xFF00 ? outputLength : 0xFF00;
    // Byte 4 becomes the high half of the value (the descriptor type) and byte 5 the low half (its
    // index): 1 and 0 give 0x0100, the device descriptor.
    SetSetup(urb, 0x80, 6, static_cast<uint16_t>(input[4] << 8 | input[5]),
             KelGetLe16(input + 6), length);
    return SubmitControl(handle, urb, output, overlapped);
}

// Vendor-request record: flags, request kind, recipient (32-bit each), reserved byte, request,
// value, index (16-bit), little-endian.
uint32_t VendorRequest(HKelDevice handle, bool in, const uint8_t* input, uint32_t inputLength,
                       void* output, uint32_t outputLength, CKelOverlapped& overlapped)
{
    if (input == nullptr || inputLength < KEL_VENDOR_REQUEST_INPUT)
        return KEL_ERROR_INVALID_PARAMETER;
    const uint32_t kind = KelGetLe32(input + 4);
    const uint32_t recipient = KelGetLe32(input + 8);
    // Keeps both numbers inside the values USB defines for their bit fields. An IN request of kind
    // 2 to recipient 0 becomes 0x80 | 2 << 5 | 0 = 0xC0.
    if (kind > 2 || recipient > 3)
        return KEL_ERROR_INVALID_PARAMETER;
    SKelUrb urb;
    SetSetup(urb, static_cast<uint8_t>((in ? kEndpointIn : 0) | kind << 5 | recipient), input[13],
             KelGetLe16(input + 14),
             KelGetLe16(input + 16), outputLength);
    return SubmitControl(handle, urb, output, overlapped);
}

// A Linux server selects a configuration itself; one selection serves every handle.
uint32_t SetConfiguration(HKelDevice handle, uint32_t inputLength)
{
    if (inputLength < KEL_SET_CONFIGURATION_INPUT)
        return KEL_ERROR_INVALID_PARAMETER;
    // The selection is claimed before the request is sent, so a second handle gets
    // KEL_USB_CONFIGURED and does not send it again.
    if (handle->device->SelectConfiguration())
        return KEL_USB_CONFIGURED;
    // SET_CONFIGURATION with value 1. It is waited for here, so the result is the return value and
    // no overlapped record is involved.
    const uint8_t setup[8] = {0x00, 9, 1, 0, 0, 0, 0, 0};
    uint32_t transferred = 0;
    const uint32_t status = handle->device->Control(setup, nullptr, 0, transferred);
    // Gives the claim back after a failure, so a later call can try again.
    if (status != 0)
        handle->device->ClearConfiguration();
    return status;
}

uint32_t BindPipe(HKelDevice handle, const uint8_t* input, uint32_t inputLength)
{
    // The low four bits are the endpoint number, and 0 is the control pipe, which cannot be bound.
    // Bits 4 to 6 must be clear: 0x81 and 0x02 pass, 0x80 and 0x91 are refused.
    if (input == nullptr || inputLength < 1 || (input[0] & 0x0F) == 0 || (input[0] & 0x70) != 0)
        return KEL_ERROR_INVALID_PARAMETER;
    handle->endpoint = input[0];
    handle->bound = true;
    return 0;
}

uint32_t ResetPipe(HKelDevice handle, CKelOverlapped& overlapped)
{
    if (!handle->bound)
        return KEL_ERROR_INVALID_FUNCTION;
    // CLEAR_FEATURE(ENDPOINT_HALT) to the endpoint.
    SKelUrb urb;
    // Request type 0x02 addresses an endpoint, and the index carries its full address, direction
    // bit included.
    SetSetup(urb, 0x02, 1, 0, handle->endpoint, 0);
    return SubmitControl(handle, urb, nullptr, overlapped);
}

uint32_t DriverInfo(void* output, uint32_t outputLength, uint32_t* returned)
{
    if (output == nullptr || outputLength < KEL_DRIVER_INFO_OUTPUT)
        return KEL_ERROR_INSUFFICIENT_BUFFER;
    // Version 1.0 of the stand-in driver, no build number.
    const uint32_t info[3] = {1, 0, 0};
    std::memcpy(output, info, sizeof info);
    if (returned != nullptr)
        *returned = KEL_DRIVER_INFO_OUTPUT;
    return 0;
}

// The bound endpoint serves one direction only: 0x81 can be read but not written, and 0x02 the
// other way round. A mismatch is refused before anything is submitted.
uint32_t Transfer(HKelDevice handle, bool in, void* data, uint32_t length,
                  CKelOverlapped& overlapped)
{
    if (handle == nullptr)
        return KEL_ERROR_INVALID_HANDLE;
    if (!handle->bound || ((handle->endpoint & kEndpointIn) != 0) != in)
        return KEL_ERROR_INVALID_FUNCTION;
    SKelUrb urb;
    urb.endpoint = handle->endpoint;
    urb.in = in;
    urb.data = static_cast<uint8_t*>(data);
    urb.length = length;
    urb.overlapped = &overlapped;
    urb.owner = handle;
    return handle->device->Submit(urb);
}

}  // namespace

// `handle` is null after every failure.
uint32_t KelOpenDeviceFile(const char* path, HKelDevice& handle)
{
    handle = nullptr;
    if (path == nullptr)
        return KEL_ERROR_INVALID_PARAMETER;
    // Exceptions stop here, since callers expect a code; whatever was thrown is reported as a lack
    // of memory.
    try {
        uint32_t error = 0;
        auto device = CKelUsbDriver::Instance().Open(path, error);
        if (device == nullptr)
            return error != 0 ? error : KEL_ERROR_FILE_NOT_FOUND;
        handle = new SKelDeviceFile{std::move(device)};
        return 0;
    } catch (...) {
        return KEL_ERROR_NOT_ENOUGH_MEMORY;
    }
}

void KelCloseDeviceFile(HKelDevice handle)
{
    if (handle == nullptr)
        return;
    // Has to come before the delete: the device may live on through other handles, and its
    // outstanding transfers still name this one as owner.
    handle->device->Forget(handle);
    // The last handle of a device ends its connection, and the server gets the device back.
    delete handle;
}

// Descriptor, vendor and pipe-reset requests complete on `overlapped`, and `returned` stays 0 for
// them. The other codes finish within the call and leave the record alone.
uint32_t KelDeviceIoControl(HKelDevice handle, uint32_t code, const void* input,
                            uint32_t inputLength, void* output, uint32_t outputLength,
                            uint32_t* returned, CKelOverlapped& overlapped)
{
    if (handle == nullptr)
        return KEL_ERROR_INVALID_HANDLE;
    if (returned != nullptr)
        *returned = 0;
    // Comes before the switch, so a removed device refuses every code, even those that need no
    // transfer.
    if (handle->device->IsRemoved())
        return KEL_USB_DEVICE_REMOVED;
    const auto* in = static_cast<const uint8_t*>(input);
    switch (code) {
    case KEL_IOCTL_DRIVER_INFO:
        return DriverInfo(output, outputLength, returned);
    case KEL_IOCTL_GET_DESCRIPTOR:
        return GetDescriptor(handle, in, inputLength, output, outputLength, overlapped);
    case KEL_IOCTL_SET_CONFIGURATION:
        return SetConfiguration(handle, inputLength);
    case KEL_IOCTL_UNCONFIGURE:
        handle->device->ClearConfiguration();
        return 0;
    case KEL_IOCTL_VENDOR_IN:
    case KEL_IOCTL_VENDOR_OUT:
        return VendorRequest(handle, code == KEL_IOCTL_VENDOR_IN, in, inputLength, output,
                             outputLength, overlapped);
    case KEL_IOCTL_BIND_PIPE:
        return BindPipe(handle, in, inputLength);
    case KEL_IOCTL_UNBIND_PIPE:
        handle->bound = false;
        return 0;
    case KEL_IOCTL_RESET_PIPE:
        return ResetPipe(handle, overlapped);
    case KEL_IOCTL_ABORT_PIPE:
        if (!handle->bound)
            return KEL_ERROR_INVALID_FUNCTION;
        // Aborting a pipe unlinks its outstanding transfers.
        handle->device->Unlink(handle, handle->endpoint);
        return 0;
    default:
        return KEL_ERROR_INVALID_FUNCTION;
    }
}

uint32_t KelReadFile(HKelDevice handle, void* data, uint32_t length, CKelOverlapped& overlapped)
{
    return Transfer(handle, true, data, length, overlapped);
}

uint32_t KelWriteFile(HKelDevice handle, const void* data, uint32_t length,
                      CKelOverlapped& overlapped)
{
    // An OUT transfer only reads its bytes.
    return Transfer(handle, false, const_cast<void*>(data), length, overlapped);
}

// `transferred` is filled in for a failed transfer too, so check the returned status first.
// Without `wait`, a pending record gives KEL_ERROR_IO_INCOMPLETE and a count of 0.
uint32_t KelGetOverlappedResult(HKelDevice handle, CKelOverlapped& overlapped,
                                uint32_t& transferred, bool wait)
{
    transferred = 0;
    if (handle == nullptr)
        return KEL_ERROR_INVALID_HANDLE;
    if (overlapped.IsPending()) {
        if (!wait)
            return KEL_ERROR_IO_INCOMPLETE;
        overlapped.WaitDone();
    }
    transferred = overlapped.Transferred();
    return overlapped.Status();
}

// Covers this handle's transfers on every endpoint, control requests included, whether or not a
// pipe is bound.
uint32_t KelCancelIo(HKelDevice handle)
{
    if (handle == nullptr)
        return KEL_ERROR_INVALID_HANDLE;
    handle->device->Unlink(handle, CKelUsbIpDevice::kAnyEndpoint);
    return 0;
}
