/*
 * Opens a device path and sends the driver its device-wide requests, and finds such paths through
 * the setup interface. All the request methods build a small input record and go through Control,
 * which owns the one completion record of the handle. For a lookup, GetClassDevices supplies a
 * list, GetInterfaceDetail stores the record of one index, and GetInterfacePath points into it.
 * OpenInterface chains the last two with Open.
 */
#include "CWexio.h"

#include <cstring>
#include <new>

#include "CWexioSetupApi.h"
#include "KelLastError.h"
#include "KelLittleEndian.h"

namespace {

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorString = 3;
constexpr uint32_t kRequestKindVendor = 2;

// The thread's last error, never 0 for a call that failed.
uint32_t LastFailure()
{
    const uint32_t code = KelGetLastError();
    return code != 0 ? code : KEL_ERROR_GEN_FAILURE;
}

bool IsList(HKelDeviceList list)
{
    return list != nullptr && list != KEL_INVALID_DEVICE_LIST;
}

}  // namespace

CWexio::~CWexio()
{
    Close();
}

uint32_t CWexio::Open(const char* path)
{
    if (IsOpen())
        return KEL_USB_ALREADY_OPEN;
    const uint32_t opened = KelOpenDeviceFile(path, m_handle);
    if (opened != 0)
        return opened == KEL_ERROR_FILE_NOT_FOUND ? KEL_USB_PATH_NOT_FOUND : opened;
    // Control uses this record without checking it, so it must exist before the first request
    // below.
    m_request.reset(new (std::nothrow) CKelOverlapped());
    if (!m_request || !m_request->IsValid()) {
        Close();
        return KEL_USB_NO_MEMORY;
    }
    // Only the success of this request counts; the returned information is discarded.
    uint8_t info[KEL_DRIVER_INFO_OUTPUT];
    const uint32_t status = Control(KEL_IOCTL_DRIVER_INFO, nullptr, 0, info, sizeof info);
    if (status != 0)
        Close();
    return status;
}

uint32_t CWexio::OpenInterface(uint32_t index, HKelDeviceList list, const SKelGuid* classGuid)
{
    if (IsOpen())
        return KEL_USB_ALREADY_OPEN;
    const uint32_t status = GetInterfaceDetail(index, list, classGuid);
    // The path lies inside m_detail, which Close frees. Open has finished with it before any of
    // its failure branches closes the handle.
    return status != 0 ? status : Open(GetInterfacePath());
}

void CWexio::Close()
{
    KelCloseDeviceFile(m_handle);
    m_handle = nullptr;
    m_request.reset();
    m_detail.reset();
}

uint32_t CWexio::Control(uint32_t code, const void* input, uint32_t inputLength, void* output,
                         uint32_t outputLength, uint32_t* returned)
{
    if (!IsOpen())
        return KEL_USB_NOT_OPEN;
    // The handle has a single completion record, so a second request may start only after the
    // first has ended.
    std::lock_guard<std::mutex> guard(m_requestLock);
    uint32_t count = 0;
    uint32_t status = KelDeviceIoControl(m_handle, code, input, inputLength, output,
                                         outputLength, &count, *m_request);
    // A pending request is waited for here, so the input and output buffers are no longer in use
    // when this returns.
    if (status == KEL_ERROR_IO_PENDING)
        status = KelGetOverlappedResult(m_handle, *m_request, count, true);
    if (returned != nullptr)
        *returned = count;
    return status;
}

uint32_t CWexio::GetDeviceDescriptor(uint8_t (&descriptor)[kDeviceDescriptorSize])
{
    uint32_t length = sizeof descriptor;
    const uint8_t request[KEL_GET_DESCRIPTOR_INPUT] = {0, 0, 0, 0, kDescriptorDevice, 0, 0, 0};
    return Control(KEL_IOCTL_GET_DESCRIPTOR, request, sizeof request, descriptor, length,
                   &length);
}

uint32_t CWexio::GetStringDescriptor(uint8_t* buffer, uint32_t& length, uint8_t index,
                                     uint16_t language)
{
    uint8_t request[KEL_GET_DESCRIPTOR_INPUT] = {0, 0, 0, 0, kDescriptorString, index, 0, 0};
    // The language goes low byte first: 0x0409 becomes 09 04 in bytes 6 and 7.
    KelPutLe16(request + 6, language);
    // The length is passed by value as the buffer's size and then overwritten with the count
    // returned. On a closed handle it keeps its old value.
    return Control(KEL_IOCTL_GET_DESCRIPTOR, request, sizeof request, buffer, length, &length);
}

uint32_t CWexio::SetConfiguration(const uint8_t (&request)[KEL_SET_CONFIGURATION_INPUT])
{
    return Control(KEL_IOCTL_SET_CONFIGURATION, request, sizeof request, nullptr, 0);
}

uint32_t CWexio::Unconfigure()
{
    return Control(KEL_IOCTL_UNCONFIGURE, nullptr, 0, nullptr, 0);
}

uint32_t CWexio::VendorIn(const SWexioVendorRequest& request, uint8_t* buffer, uint32_t& length)
{
    return Control(KEL_IOCTL_VENDOR_IN, request.bytes, sizeof request.bytes, buffer, length,
                   &length);
}

uint32_t CWexio::VendorOut(const SWexioVendorRequest& request, uint8_t* buffer, uint32_t& length)
{
    return Control(KEL_IOCTL_VENDOR_OUT, request.bytes, sizeof request.bytes, buffer, length,
                   &length);
}

SWexioVendorRequest CWexio::VendorRecord(uint8_t request, uint16_t value)
{
    SWexioVendorRequest record;
    // All bytes start at 0, so the flags, the recipient and the index need no store. A value of
    // 0x1234 puts 0x34 in byte 14 and 0x12 in byte 15.
    record.bytes[4] = kRequestKindVendor;
    record.bytes[13] = request;
    KelPutLe16(record.bytes + 14, value);
    return record;
}

HKelDeviceList CWexio::GetClassDevices(const SKelGuid& classGuid)
{
    const CWexioSetupApi* setup = CWexioSetupApi::Get();
    if (setup == nullptr)
        return nullptr;
    // The caller owns the list and hands it to DestroyClassDevices. Both failure forms, null and
    // the invalid list, come back as null.
    HKelDeviceList list = setup->getClassDevs(&classGuid, nullptr, nullptr,
                                              KEL_DIGCF_PRESENT | KEL_DIGCF_DEVICEINTERFACE);
    return IsList(list) ? list : nullptr;
}

void CWexio::DestroyClassDevices(HKelDeviceList list)
{
    const CWexioSetupApi* setup = CWexioSetupApi::Get();
    if (IsList(list) && setup != nullptr)
        setup->destroyDeviceInfoList(list);
}

uint32_t CWexio::GetInterfaceDetail(uint32_t index, HKelDeviceList list,
                                    const SKelGuid* classGuid)
{
    if (!IsList(list) || classGuid == nullptr)
        return KEL_USB_INVALID_ARGUMENT;
    const CWexioSetupApi* setup = CWexioSetupApi::Get();
    if (setup == nullptr)
        return KEL_USB_NO_SETUP_API;
    // Dropped first, so that a failed lookup leaves no path of an earlier one behind.
    m_detail.reset();
    m_interfaceData = SKelDeviceInterfaceData{KEL_DEVICE_INTERFACE_DATA_SIZE, {}, 0, 0};
    // Callers count the index up from 0 until KEL_USB_NO_MORE_INTERFACES; any other code is a real
    // failure.
    if (setup->enumDeviceInterfaces(list, nullptr, classGuid, index, &m_interfaceData) == 0) {
        const uint32_t code = LastFailure();
        return code == KEL_ERROR_NO_MORE_ITEMS ? KEL_USB_NO_MORE_INTERFACES : code;
    }
    uint32_t size = 0;
    // The first call has no buffer and only asks for the size. Its result is ignored, since a call
    // without a buffer is expected to fail; if it gives no size, the 0 is caught below.
    setup->getDeviceInterfaceDetail(list, &m_interfaceData, nullptr, 0, &size, nullptr);
    // A record too small for its own first field and a path's NUL holds no path.
    if (size <= KEL_DEVICE_INTERFACE_DETAIL_HEADER)
        return KEL_USB_NO_DETAIL;
    std::unique_ptr<uint8_t[]> detail(new (std::nothrow) uint8_t[size]());
    if (!detail)
        return KEL_USB_NO_MEMORY;
    // The setup interface wants the size of the fixed structure here, not the size of the
    // allocation, and refuses the record otherwise.
    const uint32_t cbSize = KEL_DEVICE_INTERFACE_DETAIL_SIZE;
    std::memcpy(detail.get(), &cbSize, sizeof cbSize);
    if (setup->getDeviceInterfaceDetail(list, &m_interfaceData, detail.get(), size, nullptr,
                                        nullptr) == 0)
        return LastFailure();
    // The path ends inside the record, whatever the setup interface wrote.
    detail[size - 1] = 0;
    m_detail = std::move(detail);
    return 0;
}

const char* CWexio::GetInterfacePath() const
{
    // The pointer is good only until the next GetInterfaceDetail, Close or the end of this object.
    return m_detail ? reinterpret_cast<const char*>(m_detail.get()) +
                          KEL_DEVICE_INTERFACE_DETAIL_HEADER
                    : nullptr;
}
