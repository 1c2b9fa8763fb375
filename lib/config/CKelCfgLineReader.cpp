/*
 * Cuts an open file's bytes into lines held in one buffer that every call reuses, dropping an
 * overlong line whole.
 */
#include "CKelCfgLineReader.h"

#include <cstring>

bool CKelCfgLineReader::Next(std::string_view& line)
{
    // A kept line never needs more than MaxLineLength characters plus the CR of a CR LF.
    constexpr std::size_t maxStored = MaxLineLength + 1;
    static_assert(maxStored < sizeof m_buffer);

    for (;;) {
        std::size_t length = 0;
        bool tooLong = false;
        bool anything = false;
        int c;
        while ((c = m_file.Get()) != CKelRegularFile::End) {
            anything = true;
            if (c == '\n') {
                break;
            }
            if (length < maxStored) {
                m_buffer[length++] = static_cast<char>(c);
            } else {
                tooLong = true;
            }
        }
        // An empty line has at least read its line end, so it comes back as an empty view; only a
        // call that gets no byte stops.
        if (!anything) {
            return false;
        }
        const bool hasLineEnd = c == '\n';
        if (hasLineEnd && length > 0 && m_buffer[length - 1] == '\r') {
            --length;
        }
        // 2007 characters plus a line end are kept, 2008 plus a line end are skipped, and 2008 at
        // the file's end are kept.
        if (tooLong || length + (hasLineEnd ? 1 : 0) > MaxLineLength) {
            continue;
        }
        const void* nul = std::memchr(m_buffer, '\0', length);
        if (nul != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(nul) - m_buffer);
        }
        line = std::string_view(m_buffer, length);
        return true;
    }
}
