/*
 * Matches a text against a small scanf-like format. Scan walks the format and lets CInput consume
 * the text, whose AtEnd check comes before each read.
 */
#include "CKel_XPort_EntryScanner.h"

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The input still to scan: never beyond `end`, never beyond a NUL.
class CInput {
public:
    CInput(const char* text, size_t size) : m_next(text), m_end(text + size) {}

    // The bound is tested before the character, so a text without a NUL is not read past its size.
    // Peek and Skip rely on this being false.
    bool AtEnd() const { return m_next == m_end || *m_next == '\0'; }
    char Peek() const { return *m_next; }
    void Skip() { ++m_next; }
    void SkipSpace()
    {
        while (!AtEnd() && IsSpace(Peek()))
            Skip();
    }
    // "%d": false, nothing stored, when no digit follows the optional sign.
    bool ReadNumber(int32_t& value)
    {
        SkipSpace();
        bool negative = false;
        if (!AtEnd() && (Peek() == '+' || Peek() == '-')) {
            negative = Peek() == '-';
            Skip();
        }
        if (AtEnd() || !IsDigit(Peek()))
            return false;
        uint32_t magnitude = 0;
        while (!AtEnd() && IsDigit(Peek())) {
            // Unsigned arithmetic wraps without undefined behaviour: 4294967297 becomes 1.
            magnitude = magnitude * 10u + static_cast<uint32_t>(Peek() - '0');
            Skip();
        }
        if (negative)
            magnitude = 0u - magnitude;
        value = static_cast<int32_t>(magnitude);
        return true;
    }

private:
    const char* m_next;
    const char* m_end;
};

}  // namespace

uint32_t CKel_XPort_EntryScanner::Scan(const char* text, size_t size, const char* format,
                                       int32_t* values, uint32_t count)
{
    if (text == nullptr || format == nullptr)
        return 0;
    CInput input(text, size);
    uint32_t stored = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (IsSpace(*f)) {
            input.SkipSpace();
        } else if (f[0] == '%' && f[1] == 'd') {
            int32_t value = 0;
            // The count is tested first, so nothing is stored beyond the array.
            if (stored == count || !input.ReadNumber(value))
                break;
            values[stored++] = value;
            ++f;
        } else {
            if (input.AtEnd() || input.Peek() != *f)
                break;
            input.Skip();
        }
    }
    return stored;
}
