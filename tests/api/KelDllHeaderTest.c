/* The public header is plain C: this file includes it, takes the address of every entry point
 * and calls the version function. */
#include "KelDll.h"

#include <stdio.h>

typedef KEL_STATUS (*AnyDeviceFunction)(KEL_HANDLE);

int main(void)
{
    uint32_t api = 0;
    uint32_t dll = 0;
    const void* entryPoints[] = {
        (const void*)&KEL_EnumerateDevices, (const void*)&KEL_GetDeviceInfo,
        (const void*)&KEL_OpenDevice, (const void*)&KEL_InitDevice, (const void*)&KEL_Start,
        (const void*)&KEL_Stop, (const void*)&KEL_CloseDevice, (const void*)&KEL_GetDeviceState,
        (const void*)&KEL_SetNotificationEvent, (const void*)&KEL_SetNotificationCallback,
        (const void*)&KEL_SetNotificationMessage, (const void*)&KEL_SetupStaticChannel,
        (const void*)&KEL_SetupManualStaticChannel, (const void*)&KEL_SetupDynamicChannel,
        (const void*)&KEL_SetupExtendedDynamicChannel, (const void*)&KEL_AttachBuffer,
        (const void*)&KEL_DetachBuffer, (const void*)&KEL_AttachSubChannelBuffer,
        (const void*)&KEL_DetachSubChannelBuffers, (const void*)&KEL_RefreshChannel,
        (const void*)&KEL_GetPosition, (const void*)&KEL_ReadStatic, (const void*)&KEL_WriteCommand,
        (const void*)&KEL_GetSectionName, (const void*)&KEL_GetKeyName,
        (const void*)&KEL_DeleteSection, (const void*)&KEL_DeleteKey,
        (const void*)&KEL_SetStringValue, (const void*)&KEL_GetStringValue,
        (const void*)&KEL_SetDwordValue, (const void*)&KEL_GetDwordValue, (const void*)&KEL_SaveCfg,
        (const void*)&KEL_SetTraceMask, (const void*)&KEL_GetVersion};
    size_t i;
    for (i = 0; i < sizeof entryPoints / sizeof entryPoints[0]; ++i) {
        if (entryPoints[i] == NULL)
            return 1;
    }
    KEL_GetVersion(&api, &dll);
    printf("API Version %u.%u, DLL Version %u.%u\n", api >> 16, api & 0xFFFF, dll >> 16,
           dll & 0xFFFF);
    if (api != 0x00010002u || dll != 0x00010014u)
        return 1;
    return KEL_Stop(NULL) == KEL_STATUS_INVALID_HANDLE ? 0 : 1;
}
