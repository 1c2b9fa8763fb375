// The text form of numbers in the configuration store.
#pragma once

#include <cstdint>

class CKelCfgNumber {
public:
    // Converts like the C library's strtoul with base 0 on a 32-bit unsigned long: optional
    // leading white space and sign ("-" negates modulo 2^32), then "0x"/"0X" hexadecimal, a
    // leading "0" octal, else decimal, up to the first character that is not a digit; too large
    // for 32 bits gives 4294967295 whatever the sign. Valid when at least one digit was
    // converted; but a text that begins with "0x" (lower-case) is valid only as exactly eight
    // hexadecimal digits after the "0x". Text after the number is allowed ("12ms" is 12).
    // `value` is written only when the text is valid.
    static bool Parse(const char* text, uint32_t& value);

    // Signed decimal text of at most 11 characters ("-1" for 4294967295), NUL-terminated.
    static constexpr unsigned TextSize = 12;
    static void Format(uint32_t value, char (&text)[TextSize]);
};
