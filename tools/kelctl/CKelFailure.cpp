/*
 * Turns library status codes into the text of the exceptions that commands throw. The name is
 * looked up in a switch, and the number is appended in either case, so a code without a name can
 * still be identified.
 */
#include "CKelFailure.h"

#include <cstdio>

namespace {

const char* StatusName(KEL_STATUS status)
{
    switch (status) {
    case KEL_STATUS_SUCCESS: return "KEL_STATUS_SUCCESS";
    case KEL_STATUS_FAILED: return "KEL_STATUS_FAILED";
    case KEL_STATUS_INVALID_HANDLE: return "KEL_STATUS_INVALID_HANDLE";
    case KEL_STATUS_INVALID_PARAMS: return "KEL_STATUS_INVALID_PARAMS";
    case KEL_STATUS_NO_RESOURCES: return "KEL_STATUS_NO_RESOURCES";
    case KEL_STATUS_NO_DEVICES: return "KEL_STATUS_NO_DEVICES";
    case KEL_STATUS_NOT_INITIALIZED: return "KEL_STATUS_NOT_INITIALIZED";
    case KEL_STATUS_ALREADY_INITIALIZED: return "KEL_STATUS_ALREADY_INITIALIZED";
    case KEL_STATUS_INVALID_OBJECT_TYPE: return "KEL_STATUS_INVALID_OBJECT_TYPE";
    case KEL_STATUS_INVALID_CHANNEL_TYPE: return "KEL_STATUS_INVALID_CHANNEL_TYPE";
    case KEL_STATUS_DEVICE_DISCONNECTED: return "KEL_STATUS_DEVICE_DISCONNECTED";
    case KEL_STATUS_FUNCTION_NOT_ALLOWED: return "KEL_STATUS_FUNCTION_NOT_ALLOWED";
    case KEL_STATUS_NO_DATA_AVAILABLE: return "KEL_STATUS_NO_DATA_AVAILABLE";
    case KEL_STATUS_NO_MORE_DATA: return "KEL_STATUS_NO_MORE_DATA";
    case KEL_STATUS_BUFFER_TO_SHORT: return "KEL_STATUS_BUFFER_TO_SHORT";
    // Null tells KelStatusText to fall back to the number.
    default: return nullptr;
    }
}

} // namespace

std::string KelStatusText(KEL_STATUS status)
{
    // "0x", eight hex digits and the terminator take 11 of the 16 bytes. A code of 0x12 that has
    // no name here becomes "status 0x00000012".
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", status);
    const char* name = StatusName(status);
    return name != nullptr ? std::string(name) + " (" + code + ")" : std::string("status ") + code;
}

CKelFailure::CKelFailure(const std::string& what, KEL_STATUS status)
    : std::runtime_error(what + ": " + KelStatusText(status))
{
}
