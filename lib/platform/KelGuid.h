// A 16-byte class identifier and its registry text form, 38 characters:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in hexadecimal digits of either case.
#pragma once

#include <cstdint>

struct SKelGuid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const SKelGuid&) const = default;
};

constexpr uint32_t KEL_GUID_TEXT_LENGTH = 38;

// Converts the registry text form; false, and the identifier left as it was, for any other text.
bool KelGuidFromString(const char* text, SKelGuid& guid);
// Writes the registry text form in upper case with its NUL (39 bytes).
void KelGuidToString(const SKelGuid& guid, char (&text)[KEL_GUID_TEXT_LENGTH + 1]);
