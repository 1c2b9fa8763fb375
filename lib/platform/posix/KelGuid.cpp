/*
 * Converts GUIDs between their binary form and the 38-character text with braces and dashes.
 * Parsing accepts either letter case, while formatting writes upper case.
 */
#include "KelGuid.h"

#include <cstdio>
#include <cstring>

namespace {

// Returns -1 for any other character, the terminating zero included.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of `digits` hexadecimal digits at `text`, or false.
bool ReadHex(const char* text, int digits, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

bool KelGuidFromString(const char* text, SKelGuid& guid)
{
    // The length is checked before the fixed positions are read, so none of them lies past the
    // end. The digits are checked later, group by group.
    if (text == nullptr || std::strlen(text) != KEL_GUID_TEXT_LENGTH || text[0] != '{' ||
        text[37] != '}' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
        text[24] != '-')
        return false;
    SKelGuid parsed;
    uint32_t value = 0;
    if (!ReadHex(text + 1, 8, parsed.data1))
        return false;
    if (!ReadHex(text + 10, 4, value))
        return false;
    parsed.data2 = static_cast<uint16_t>(value);
    if (!ReadHex(text + 15, 4, value))
        return false;
    parsed.data3 = static_cast<uint16_t>(value);
    // Two bytes before the last dash, six after it.
    static constexpr int kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    // Offsets 20 and 22 fall before the dash at 24, and the other six run from 25 to 36, just
    // short of the closing brace.
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text + kByteOffsets[i], 2, value))
            return false;
        parsed.data4[i] = static_cast<uint8_t>(value);
    }
    // Assigned only once every group has parsed, so a failure leaves the caller's value untouched.
    guid = parsed;
    return true;
}

// The array reference fixes the buffer size at compile time: 38 characters and the terminating
// zero.
void KelGuidToString(const SKelGuid& guid, char (&text)[KEL_GUID_TEXT_LENGTH + 1])
{
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
}
