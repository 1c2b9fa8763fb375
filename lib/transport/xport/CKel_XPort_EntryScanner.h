// Reads the "Address%d" and "Range%d" values of the XPort section the way the C library's scanf
// reads them with "%d.%d.%d.%d:%d" and "%d.%d.%d.[%d,%d]:%d": numbers and literal characters are
// matched in turn, and the scan stops at the first mismatch, leaving the numbers not reached as
// they were. Hand-written so that a value can never be read beyond its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

class CKel_XPort_EntryScanner {
public:
    // Scans `text`, of at most `size` bytes and ending at its NUL if there is one, against
    // `format`, which holds "%d" conversions, literal characters and white space. Stores each
    // converted number in `values` (at most `count`) and returns how many were stored.
    // A number is decimal with an optional sign after optional white space; one too large for
    // 32 bits keeps its low 32 bits, so its low octets are those of the number written.
    static uint32_t Scan(const char* text, size_t size, const char* format, int32_t* values,
                         uint32_t count);
};
