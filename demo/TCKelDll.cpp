/*
 * Binds the library's entry points at run time and checks at compile time that the pointer types
 * match its header. Load opens the library, fills one function pointer per exported name through
 * Bind, and lets IsBound decide the result. The handle and the pointers are the only state, and
 * callers go through those pointers directly, so Load has to succeed before any of them is used.
 */
#include "TCKelDll.h"

#include <dlfcn.h>

#include <type_traits>

// The procedure types are the declarations of KelDll.h, parameter for parameter.
static_assert(std::is_same_v<T_KEL_GetVersion, decltype(&KEL_GetVersion)>);
// The cast in Bind would accept any function type, so these checks are what catches a parameter
// that differs from the header. decltype does not evaluate its operand, so naming the functions
// here creates no link-time reference to the library.
static_assert(std::is_same_v<T_KEL_EnumerateDevices, decltype(&KEL_EnumerateDevices)>);
static_assert(std::is_same_v<T_KEL_GetDeviceInfo, decltype(&KEL_GetDeviceInfo)>);
static_assert(std::is_same_v<T_KEL_OpenDevice, decltype(&KEL_OpenDevice)>);
static_assert(std::is_same_v<T_KEL_InitDevice, decltype(&KEL_InitDevice)>);
static_assert(std::is_same_v<T_KEL_Start, decltype(&KEL_Start)>);
static_assert(std::is_same_v<T_KEL_Stop, decltype(&KEL_Stop)>);
static_assert(std::is_same_v<T_KEL_ReadStatic, decltype(&KEL_ReadStatic)>);
static_assert(std::is_same_v<T_KEL_WriteCommand, decltype(&KEL_WriteCommand)>);
static_assert(std::is_same_v<T_KEL_GetDeviceState, decltype(&KEL_GetDeviceState)>);
static_assert(std::is_same_v<T_KEL_CloseDevice, decltype(&KEL_CloseDevice)>);
static_assert(std::is_same_v<T_KEL_SetNotificationMessage, decltype(&KEL_SetNotificationMessage)>);
static_assert(std::is_same_v<T_KEL_SetupStaticChannel, decltype(&KEL_SetupStaticChannel)>);
static_assert(std::is_same_v<T_KEL_SetupExtendedDynamicChannel,
                             decltype(&KEL_SetupExtendedDynamicChannel)>);
static_assert(std::is_same_v<T_KEL_AttachSubChannelBuffer, decltype(&KEL_AttachSubChannelBuffer)>);
static_assert(std::is_same_v<T_KEL_DetachSubChannelBuffers, decltype(&KEL_DetachSubChannelBuffers)>);
static_assert(std::is_same_v<T_KEL_GetPosition, decltype(&KEL_GetPosition)>);
static_assert(std::is_same_v<T_KEL_RefreshChannel, decltype(&KEL_RefreshChannel)>);
static_assert(std::is_same_v<T_KEL_GetDwordValue, decltype(&KEL_GetDwordValue)>);

// The constants the demo relies on.
static_assert(KEL_MAX_UNIQUEID_SIZE == 80);
static_assert(KEL_STATUS_SUCCESS == 0);

namespace {

// F is deduced from the field, so the cast always yields that field's own type. A name that dlsym
// cannot find leaves the field null, which IsBound then detects. Nothing ties the string to the
// field: each call must pair them correctly.
template <typename F>
void Bind(void* library, F& field, const char* name)
{
    // A data pointer from dlsym turned into a function pointer: what POSIX guarantees for dlsym.
    field = reinterpret_cast<F>(dlsym(library, name));
}

} // namespace

bool TCKelDll::Load(const std::string& DllName)
{
    // True here means only that there was nothing to load; whether the entry points can be called
    // is for IsBound to say.
    if (DllName.empty() || hdriver != nullptr)
        return true;
    // RTLD_NOW resolves the library's own undefined functions at once, so a missing dependency
    // fails here and not at a later call. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded afterwards.
    hdriver = dlopen(DllName.c_str(), RTLD_NOW | RTLD_LOCAL);
    // hdriver is null again at this point, so a later Load can try another name.
    if (hdriver == nullptr)
        return false;
    // In the order of the interface; every lookup is made, whatever the ones before found.
    Bind(hdriver, F_KEL_GetVersion, "KEL_GetVersion");
    Bind(hdriver, F_KEL_EnumerateDevices, "KEL_EnumerateDevices");
    Bind(hdriver, F_KEL_GetDeviceInfo, "KEL_GetDeviceInfo");
    Bind(hdriver, F_KEL_OpenDevice, "KEL_OpenDevice");
    Bind(hdriver, F_KEL_InitDevice, "KEL_InitDevice");
    Bind(hdriver, F_KEL_CloseDevice, "KEL_CloseDevice");
    Bind(hdriver, F_KEL_SetNotificationMessage, "KEL_SetNotificationMessage");
    Bind(hdriver, F_KEL_Start, "KEL_Start");
    Bind(hdriver, F_KEL_Stop, "KEL_Stop");
    Bind(hdriver, F_KEL_WriteCommand, "KEL_WriteCommand");
    Bind(hdriver, F_KEL_SetupStaticChannel, "KEL_SetupStaticChannel");
    Bind(hdriver, F_KEL_SetupExtendedDynamicChannel, "KEL_SetupExtendedDynamicChannel");
    Bind(hdriver, F_KEL_AttachSubChannelBuffer, "KEL_AttachSubChannelBuffer");
    Bind(hdriver, F_KEL_DetachSubChannelBuffers, "KEL_DetachSubChannelBuffers");
    Bind(hdriver, F_KEL_GetPosition, "KEL_GetPosition");
    Bind(hdriver, F_KEL_GetDeviceState, "KEL_GetDeviceState");
    Bind(hdriver, F_KEL_RefreshChannel, "KEL_RefreshChannel");
    Bind(hdriver, F_KEL_ReadStatic, "KEL_ReadStatic");
    Bind(hdriver, F_KEL_GetDwordValue, "KEL_GetDwordValue");
    // If a name was missing, the result is false, but the library stays open and the pointers that
    // were found stay set.
    return IsBound();
}

bool TCKelDll::IsBound() const
{
    // A new entry point needs its test here as well as its Bind call, or Load would report success
    // while that pointer is null.
    return hdriver != nullptr && F_KEL_GetVersion != nullptr && F_KEL_EnumerateDevices != nullptr &&
           F_KEL_GetDeviceInfo != nullptr && F_KEL_OpenDevice != nullptr &&
           F_KEL_InitDevice != nullptr && F_KEL_CloseDevice != nullptr &&
           F_KEL_SetNotificationMessage != nullptr && F_KEL_Start != nullptr &&
           F_KEL_Stop != nullptr && F_KEL_WriteCommand != nullptr &&
           F_KEL_SetupStaticChannel != nullptr && F_KEL_SetupExtendedDynamicChannel != nullptr &&
           F_KEL_AttachSubChannelBuffer != nullptr && F_KEL_DetachSubChannelBuffers != nullptr &&
           F_KEL_GetPosition != nullptr && F_KEL_GetDeviceState != nullptr &&
           F_KEL_RefreshChannel != nullptr && F_KEL_ReadStatic != nullptr &&
           F_KEL_GetDwordValue != nullptr;
}
