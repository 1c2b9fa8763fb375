// The library's entry points, bound by name from libKelDll.so at run time.
#pragma once

#include <string>

#include "KelDll.h"

class CKelLibraryBinding {
public:
    ~CKelLibraryBinding();
    // False with a reason when the file or one of the entry points cannot be had.
    bool Load(const std::string& path, std::string& error);

    decltype(&KEL_GetVersion) GetVersion = nullptr;
    decltype(&KEL_EnumerateDevices) EnumerateDevices = nullptr;
    decltype(&KEL_GetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&KEL_OpenDevice) OpenDevice = nullptr;
    decltype(&KEL_InitDevice) InitDevice = nullptr;
    decltype(&KEL_Start) Start = nullptr;
    decltype(&KEL_Stop) Stop = nullptr;
    decltype(&KEL_CloseDevice) CloseDevice = nullptr;
    decltype(&KEL_GetDeviceState) GetDeviceState = nullptr;
    decltype(&KEL_SetNotificationMessage) SetNotificationMessage = nullptr;
    decltype(&KEL_SetupStaticChannel) SetupStaticChannel = nullptr;
    decltype(&KEL_SetupExtendedDynamicChannel) SetupExtendedDynamicChannel = nullptr;
    decltype(&KEL_AttachSubChannelBuffer) AttachSubChannelBuffer = nullptr;
    decltype(&KEL_RefreshChannel) RefreshChannel = nullptr;
    decltype(&KEL_GetPosition) GetPosition = nullptr;
    decltype(&KEL_ReadStatic) ReadStatic = nullptr;
    decltype(&KEL_WriteCommand) WriteCommand = nullptr;

private:
    template <typename F>
    bool Bind(F& function, const char* name, std::string& error);
    void* m_handle = nullptr;
};
