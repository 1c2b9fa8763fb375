/* The public header is plain C: this file includes it, takes the address of every entry point
 * and calls the version function. */
#include "KelDll.h"

#include <stdio.h>

/* A common type lets functions with different signatures share one table. C allows converting one
   function pointer type to another, but a call through the wrong type is undefined, so the entries
   are only compared, not called. */
typedef void (*AnyFunction)(void);

int main(void)
{
    uint32_t api = 0;
    uint32_t dll = 0;
    /* Naming a function here makes the linker resolve it, so an entry point the library does not
       export stops the program from linking before the loop below can run. */
    const AnyFunction entryPoints[] = {
        (AnyFunction)&KEL_EnumerateDevices, (AnyFunction)&KEL_GetDeviceInfo,
        (AnyFunction)&KEL_OpenDevice, (AnyFunction)&KEL_InitDevice, (AnyFunction)&KEL_Start,
        (AnyFunction)&KEL_Stop, (AnyFunction)&KEL_CloseDevice, (AnyFunction)&KEL_GetDeviceState,
        (AnyFunction)&KEL_SetNotificationEvent, (AnyFunction)&KEL_SetNotificationCallback,
        (AnyFunction)&KEL_SetNotificationMessage, (AnyFunction)&KEL_SetupStaticChannel,
        (AnyFunction)&KEL_SetupManualStaticChannel, (AnyFunction)&KEL_SetupDynamicChannel,
        (AnyFunction)&KEL_SetupExtendedDynamicChannel, (AnyFunction)&KEL_AttachBuffer,
        (AnyFunction)&KEL_DetachBuffer, (AnyFunction)&KEL_AttachSubChannelBuffer,
        (AnyFunction)&KEL_DetachSubChannelBuffers, (AnyFunction)&KEL_RefreshChannel,
        (AnyFunction)&KEL_GetPosition, (AnyFunction)&KEL_ReadStatic, (AnyFunction)&KEL_WriteCommand,
        (AnyFunction)&KEL_GetSectionName, (AnyFunction)&KEL_GetKeyName,
        (AnyFunction)&KEL_DeleteSection, (AnyFunction)&KEL_DeleteKey,
        (AnyFunction)&KEL_SetStringValue, (AnyFunction)&KEL_GetStringValue,
        (AnyFunction)&KEL_SetDwordValue, (AnyFunction)&KEL_GetDwordValue, (AnyFunction)&KEL_SaveCfg,
        (AnyFunction)&KEL_SetTraceMask, (AnyFunction)&KEL_GetVersion};
    size_t i;
    for (i = 0; i < sizeof entryPoints / sizeof entryPoints[0]; ++i) {
        if (entryPoints[i] == NULL)
            return 1;
    }
    KEL_GetVersion(&api, &dll);
    /* Major numbers sit in the high 16 bits and minor numbers in the low 16: 0x00010014 prints as
       1.20, because 0x14 is 20. */
    printf("API Version %u.%u, DLL Version %u.%u\n", api >> 16, api & 0xFFFF, dll >> 16,
           dll & 0xFFFF);
    if (api != 0x00010002u || dll != 0x00010014u)
        return 1;
    /* A null handle needs no device, so this makes one real call through a handle-taking function.
       Exit code 0 tells the test runner that it passed. */
    return KEL_Stop(NULL) == KEL_STATUS_INVALID_HANDLE ? 0 : 1;
}
