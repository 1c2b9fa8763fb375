// One trace line, built in place in a fixed buffer (a line lives on the stack of the thread that
// traces, so tracing allocates nothing):
//   <monotonic ms with three decimals> <thread> <unique id or -> <level> <text>
// A text too long for the buffer is cut and ends in "...". The line always ends in a newline.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "KelTrace.h"

class CKelTraceLine {
public:
    static constexpr uint32_t kCapacity = 2048;

    CKelTraceLine(EKelTraceLevel level, EKelTraceThread thread, const char* id,
                  uint64_t monotonicNs);
    CKelTraceLine(const CKelTraceLine&) = delete;
    CKelTraceLine& operator=(const CKelTraceLine&) = delete;

    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // Each byte as two upper-case hexadecimal digits, separated by spaces.
    void AppendHex(const uint8_t* bytes, uint32_t count);

    // The finished line with its newline.
    const char* Text();
    uint32_t Length();

private:
    static constexpr char kCutMark[] = "...\n";
    // Room kept at the end for the cut mark or the newline.
    static constexpr uint32_t kTextEnd = kCapacity - sizeof kCutMark;

    void Finish();

    char m_text[kCapacity];
    uint32_t m_length = 0;
    bool m_cut = false;
    bool m_finished = false;
};
