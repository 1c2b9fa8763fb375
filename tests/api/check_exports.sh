#!/usr/bin/env bash
# The shared library exports exactly the 34 KEL_* names, and the two static set-up names are
# one entry point at one address.
set -euo pipefail
lib="$1"
expected="KEL_AttachBuffer KEL_AttachSubChannelBuffer KEL_CloseDevice KEL_DeleteKey
KEL_DeleteSection KEL_DetachBuffer KEL_DetachSubChannelBuffers KEL_EnumerateDevices
KEL_GetDeviceInfo KEL_GetDeviceState KEL_GetDwordValue KEL_GetKeyName KEL_GetPosition
KEL_GetSectionName KEL_GetStringValue KEL_GetVersion KEL_InitDevice KEL_OpenDevice
KEL_ReadStatic KEL_RefreshChannel KEL_SaveCfg KEL_SetDwordValue KEL_SetNotificationCallback
KEL_SetNotificationEvent KEL_SetNotificationMessage KEL_SetStringValue KEL_SetTraceMask
KEL_SetupDynamicChannel KEL_SetupExtendedDynamicChannel KEL_SetupManualStaticChannel
KEL_SetupStaticChannel KEL_Start KEL_Stop KEL_WriteCommand"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort)
want=$(echo $expected | tr ' ' '\n' | sort)
if [ "$actual" != "$want" ]; then
  echo "exported names differ:"; diff <(echo "$want") <(echo "$actual") || true; exit 1
fi
count=$(echo "$actual" | wc -l)
[ "$count" -eq 34 ] || { echo "expected 34 names, found $count"; exit 1; }
a=$(nm -D --defined-only "$lib" | awk '$3=="KEL_SetupStaticChannel"{print $1}')
b=$(nm -D --defined-only "$lib" | awk '$3=="KEL_SetupManualStaticChannel"{print $1}')
[ -n "$a" ] && [ "$a" = "$b" ] || { echo "static set-up names at $a and $b"; exit 1; }
echo "34 exports, KEL_SetupManualStaticChannel at the address of KEL_SetupStaticChannel"
