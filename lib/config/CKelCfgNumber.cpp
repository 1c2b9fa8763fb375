#include "CKelCfgNumber.h"

#include <charconv>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The digit's value, or 36 for a character that is no digit in any base used here.
unsigned DigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return 36;
}

// Length of the fixed form "0x" + eight hexadecimal digits.
constexpr long FixedHexLength = 10;

}  // namespace

bool CKelCfgNumber::Parse(const char* text, uint32_t& value)
{
    const char* p = text;
    while (IsSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    unsigned base = 10;
    if (p[0] == '0') {
        // "0x" not followed by a hexadecimal digit is the number 0 followed by text.
        if ((p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    const char* const digits = p;
    uint64_t number = 0;
    bool overflow = false;
    for (unsigned digit = DigitValue(*p); digit < base; digit = DigitValue(*++p)) {
        number = number * base + digit;
        if (number > UINT32_MAX) {
            overflow = true;
            number = UINT32_MAX;  // keeps the next step from overflowing 64 bits
        }
    }
    if (p == digits) {
        return false;
    }
    if (text[0] == '0' && text[1] == 'x' && p - text != FixedHexLength) {
        return false;
    }
    const auto magnitude = static_cast<uint32_t>(number);
    value = overflow ? UINT32_MAX : negative ? 0u - magnitude : magnitude;
    return true;
}

void CKelCfgNumber::Format(uint32_t value, char (&text)[TextSize])
{
    // Never fails: the longest text, "-2147483648", leaves room for the NUL.
    const auto result = std::to_chars(text, text + TextSize - 1, static_cast<int32_t>(value));
    *result.ptr = '\0';
}
