/*
 * Builds one trace line in a fixed buffer: the constructor writes the prefix, the append calls add
 * to it, and the first Text or Length call finishes the line. Once the line is cut or finished,
 * further appends are ignored, so a shorter piece cannot slip in behind a cut.
 */
#include "CKelTraceLine.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kNsPerUs = 1000;
constexpr uint64_t kUsPerMs = 1000;

}  // namespace

CKelTraceLine::CKelTraceLine(EKelTraceLevel level, EKelTraceThread thread, const char* id,
                             uint64_t monotonicNs)
{
    // Prints milliseconds with three decimals: 1234567890 ns gives 1234567 us, shown as 1234.567.
    // The fraction below a microsecond is dropped.
    const uint64_t us = monotonicNs / kNsPerUs;
    Append("%llu.%03u %s %s %s ", static_cast<unsigned long long>(us / kUsPerMs),
           static_cast<unsigned>(us % kUsPerMs), KelTraceThreadName(thread),
           id != nullptr && id[0] != '\0' ? id : "-", KelTraceLevelName(level));
}

void CKelTraceLine::Append(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
}

void CKelTraceLine::AppendV(const char* format, va_list args)
{
    if (m_cut || m_finished)
        return;
    const uint32_t room = kTextEnd - m_length;
    // The size passed includes the terminating zero, hence room + 1; the return value is the full
    // length wanted, without that zero.
    const int wanted = std::vsnprintf(m_text + m_length, room + 1u, format, args);
    if (wanted < 0)
        return;
    // vsnprintf has already stored the part that fits, so the length moves to the limit.
    if (static_cast<uint32_t>(wanted) > room) {
        m_length = kTextEnd;
        m_cut = true;
        return;
    }
    m_length += static_cast<uint32_t>(wanted);
}

void CKelTraceLine::AppendHex(const uint8_t* bytes, uint32_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count && !m_cut && !m_finished; ++i) {
        // Two digits for the first byte, a space and two digits after that; a byte is written
        // whole or not at all.
        const uint32_t needed = i == 0 ? 2 : 3;
        if (kTextEnd - m_length < needed) {
            m_cut = true;
            break;
        }
        if (i != 0)
            m_text[m_length++] = ' ';
        m_text[m_length++] = kDigits[bytes[i] >> 4];
        m_text[m_length++] = kDigits[bytes[i] & 0x0F];
    }
}

const char* CKelTraceLine::Text()
{
    Finish();
    return m_text;
}

uint32_t CKelTraceLine::Length()
{
    Finish();
    return m_length;
}

void CKelTraceLine::Finish()
{
    if (m_finished)
        return;
    // Set first, so that calling Text and then Length ends the line only once.
    m_finished = true;
    // Texts from files and devices may hold control characters: a line break would make one
    // event look like several, an escape sequence would steer the terminal that shows the line.
    for (uint32_t i = 0; i < m_length; ++i) {
        const auto c = static_cast<unsigned char>(m_text[i]);
        if (c < 0x20 || c == 0x7F)
            m_text[i] = '?';
    }
    if (m_cut) {
        // The copy includes the mark's terminating zero, which the length then leaves out.
        std::memcpy(m_text + m_length, kCutMark, sizeof kCutMark);
        m_length += sizeof kCutMark - 1;
    } else {
        m_text[m_length++] = '\n';
        m_text[m_length] = '\0';
    }
}
