/*
 * Opens the library with dlopen and fills the public function pointers through dlsym, so a program
 * can use it without linking against it. Load has to succeed before any pointer is called; the
 * destructor unloads the library, which ends the life of them all.
 */
#include "CKelLibraryBinding.h"

#include <dlfcn.h>

CKelLibraryBinding::~CKelLibraryBinding()
{
    // The handle is null when nothing was loaded, and dlclose must not get that.
    if (m_handle != nullptr)
        ::dlclose(m_handle);
}

template <typename F>
bool CKelLibraryBinding::Bind(F& function, const char* name, std::string& error)
{
    // F is deduced from the member passed in, so the cast yields the type declared in KelDll.h.
    function = reinterpret_cast<F>(::dlsym(m_handle, name));
    if (function == nullptr)
        error = std::string("missing entry point ") + name;
    return function != nullptr;
}

bool CKelLibraryBinding::Load(const std::string& path, std::string& error)
{
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "cannot load " + path;
        return false;
    }
    // The chain stops at the first missing name, so error names that one and later pointers stay
    // null.
    return Bind(GetVersion, "KEL_GetVersion", error) &&
           Bind(EnumerateDevices, "KEL_EnumerateDevices", error) &&
           Bind(GetDeviceInfo, "KEL_GetDeviceInfo", error) &&
           Bind(OpenDevice, "KEL_OpenDevice", error) && Bind(InitDevice, "KEL_InitDevice", error) &&
           Bind(Start, "KEL_Start", error) && Bind(Stop, "KEL_Stop", error) &&
           Bind(CloseDevice, "KEL_CloseDevice", error) &&
           Bind(GetDeviceState, "KEL_GetDeviceState", error) &&
           Bind(SetNotificationMessage, "KEL_SetNotificationMessage", error) &&
           Bind(SetupStaticChannel, "KEL_SetupStaticChannel", error) &&
           Bind(SetupExtendedDynamicChannel, "KEL_SetupExtendedDynamicChannel", error) &&
           Bind(AttachSubChannelBuffer, "KEL_AttachSubChannelBuffer", error) &&
           Bind(RefreshChannel, "KEL_RefreshChannel", error) &&
           Bind(GetPosition, "KEL_GetPosition", error) && Bind(ReadStatic, "KEL_ReadStatic", error) &&
           Bind(WriteCommand, "KEL_WriteCommand", error);
}
