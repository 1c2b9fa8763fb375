// The setup interface: lists of device interfaces by interface class, answered by the USB
// driver that attaches itself after loading this object. A failing call returns 0 (no list:
// KEL_INVALID_DEVICE_LIST) and leaves its code in the thread's last error, which is errno here.
#include "KelSetupApi.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#define KEL_SETUP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorInvalidUserBuffer = 1784;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotFound = 1168;
constexpr uint32_t kConfigNoSuchDevnode = 0x0D;

struct DeviceList {
    SKelGuid classGuid;
    std::vector<std::string> paths;
};

// Guards the attached function pointer and the set of live lists. It is not recursive, so code
// that holds it must not call Find or another entry point that locks it.
std::mutex g_lock;
PFN_KelListInterfaces g_list = nullptr;
// The lists handed out as handles and not yet destroyed. Membership here is what makes a handle
// valid.
std::set<const DeviceList*> g_lists;

// The result is always 0, so an entry point can set the code and report failure in one return
// statement.
int Fail(uint32_t code)
{
    errno = static_cast<int>(code);
    return 0;
}

// The list behind a handle this object handed out, or null.
const DeviceList* Find(HKelDeviceList handle)
{
    // The handle is looked up by its pointer value and not read through, so a null or foreign one
    // simply yields null.
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = g_lists.find(static_cast<const DeviceList*>(handle));
    return it != g_lists.end() ? *it : nullptr;
}

// The callback the driver calls once per path; the context is the list being built. The text is
// copied, so it need only live for the call.
void AddPath(void* context, const char* path)
{
    if (path != nullptr)
        static_cast<DeviceList*>(context)->paths.emplace_back(path);
}

// The interface an interface data record names: its reserved field holds index + 1.
const std::string* InterfacePath(const DeviceList& list, const SKelDeviceInterfaceData* data)
{
    // Zero is refused, so a zeroed record names no interface. With three paths the values 1 to 3
    // are accepted and select elements 0 to 2.
    if (data == nullptr || data->cbSize != KEL_DEVICE_INTERFACE_DATA_SIZE ||
        data->reserved == 0 || data->reserved > list.paths.size())
        return nullptr;
    return &list.paths[data->reserved - 1];
}

}  // namespace

// Until the driver has called this, class queries fail with kErrorNotFound. A later call replaces
// the function, and null detaches it.
KEL_SETUP_EXPORT void KelAttachDriver(PFN_KelListInterfaces list)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_list = list;
}

KEL_SETUP_EXPORT HKelDeviceList SetupDiGetClassDevsA(const SKelGuid* classGuid, const char*,
                                                     void*, uint32_t flags)
{
    // Only lists of present device interfaces of one class are kept by the driver.
    if (classGuid == nullptr || (flags & KEL_DIGCF_DEVICEINTERFACE) == 0) {
        Fail(kErrorInvalidParameter);
        return KEL_INVALID_DEVICE_LIST;
    }
    PFN_KelListInterfaces list = nullptr;
    {
        // The pointer is copied under the lock and called after its release, so the driver's
        // listing never runs with g_lock held and other threads can go on using their lists.
        std::lock_guard<std::mutex> guard(g_lock);
        list = g_list;
    }
    try {
        auto* devices = new DeviceList{*classGuid, {}};
        // A listing that succeeds without paths still yields a valid handle; its first enumeration
        // then ends with kErrorNoMoreItems. Paths gathered before a failed listing go with the
        // deleted list.
        if (list == nullptr || !list(classGuid, &AddPath, devices)) {
            delete devices;
            Fail(kErrorNotFound);
            return KEL_INVALID_DEVICE_LIST;
        }
        std::lock_guard<std::mutex> guard(g_lock);
        // From here on the handle is valid, and the list lives until SetupDiDestroyDeviceInfoList
        // is called for it.
        g_lists.insert(devices);
        return devices;
    } catch (...) {
        Fail(kErrorNotEnoughMemory);
        return KEL_INVALID_DEVICE_LIST;
    }
}

KEL_SETUP_EXPORT int SetupDiDestroyDeviceInfoList(HKelDeviceList handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = g_lists.find(static_cast<const DeviceList*>(handle));
    if (it == g_lists.end())
        return Fail(kErrorInvalidHandle);
    // The set holds only the pointer, so the iterator stays usable after the delete. A second call
    // with the same handle finds no entry and fails.
    delete *it;
    g_lists.erase(it);
    return 1;
}

KEL_SETUP_EXPORT int SetupDiEnumDeviceInterfaces(HKelDeviceList handle, void*,
                                                 const SKelGuid* classGuid, uint32_t index,
                                                 SKelDeviceInterfaceData* data)
{
    const DeviceList* list = Find(handle);
    if (list == nullptr)
        return Fail(kErrorInvalidHandle);
    if (classGuid == nullptr || data == nullptr)
        return Fail(kErrorInvalidParameter);
    // The caller must fill in cbSize before the call; the record is left unwritten when it does
    // not match.
    if (data->cbSize != KEL_DEVICE_INTERFACE_DATA_SIZE)
        return Fail(kErrorInvalidUserBuffer);
    // Another class ends the enumeration just as an index past the end does. With two paths,
    // indexes 0 and 1 succeed and index 2 reports kErrorNoMoreItems.
    if (!(*classGuid == list->classGuid) || index >= list->paths.size())
        return Fail(kErrorNoMoreItems);
    data->interfaceClass = list->classGuid;
    data->flags = 1;  // active
    data->reserved = index + 1;
    return 1;
}

KEL_SETUP_EXPORT int SetupDiGetDeviceInterfaceDetailA(HKelDeviceList handle,
                                                      SKelDeviceInterfaceData* data, void* detail,
                                                      uint32_t detailSize, uint32_t* requiredSize,
                                                      void*)
{
    const DeviceList* list = Find(handle);
    if (list == nullptr)
        return Fail(kErrorInvalidHandle);
    const std::string* path = InterfacePath(*list, data);
    if (path == nullptr)
        return Fail(kErrorInvalidParameter);
    // The extra byte is for the terminating NUL: a path of 20 characters needs the header plus 21
    // bytes.
    const size_t needed = KEL_DEVICE_INTERFACE_DETAIL_HEADER + path->size() + 1;
    // Written before the buffer is checked, so a caller can ask with a null buffer and size 0,
    // read the needed size from the failed call and come back with a buffer that fits.
    if (requiredSize != nullptr)
        *requiredSize = static_cast<uint32_t>(needed);
    // A null buffer with a nonzero size is a contradiction and gets its own code; a null buffer of
    // size 0 or one that is too short counts as insufficient.
    if (detail == nullptr || detailSize < needed)
        return Fail(detail == nullptr && detailSize != 0 ? kErrorInvalidUserBuffer
                                                         : kErrorInsufficientBuffer);
    uint32_t cbSize = 0;
    std::memcpy(&cbSize, detail, sizeof cbSize);
    if (cbSize != KEL_DEVICE_INTERFACE_DETAIL_SIZE)
        return Fail(kErrorInvalidUserBuffer);
    std::memcpy(static_cast<uint8_t*>(detail) + KEL_DEVICE_INTERFACE_DETAIL_HEADER,
                path->c_str(), path->size() + 1);
    return 1;
}

// Device-node queries: the driver keeps no device tree.
KEL_SETUP_EXPORT uint32_t CM_Get_Parent(uint32_t* parent, uint32_t, uint32_t)
{
    // This query returns its code directly and leaves errno alone. The output is still set, so a
    // caller that ignores the result reads 0.
    if (parent != nullptr)
        *parent = 0;
    return kConfigNoSuchDevnode;
}

KEL_SETUP_EXPORT uint32_t CM_Get_Device_IDA(uint32_t, char* buffer, uint32_t length, uint32_t)
{
    if (buffer != nullptr && length != 0)
        buffer[0] = '\0';
    return kConfigNoSuchDevnode;
}
