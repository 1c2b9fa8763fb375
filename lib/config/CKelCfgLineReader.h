// Reads the configuration file line by line through a line buffer of fixed size.
//
// A line counts its characters up to and including its line end, where CR LF counts as one
// character (as a text-mode reader sees it), so files written with either line end read the
// same. A line longer than MaxLineLength is skipped whole, up to and including its line end. The
// last line of a file may lack a line end; it is read whole. A NUL byte inside a line ends the
// text that is handed on, but the whole line is still consumed and counted: nothing is read
// past the buffer and the next line starts where it should. Reading ends where the file stops
// handing out bytes: at its end, a read error or its size limit (the file tells which).
#pragma once

#include <cstddef>
#include <string_view>

#include "CKelRegularFile.h"

class CKelCfgLineReader {
public:
    static constexpr std::size_t MaxLineLength = 2008;

    explicit CKelCfgLineReader(CKelRegularFile& file) : m_file(file) {}
    CKelCfgLineReader(const CKelCfgLineReader&) = delete;
    CKelCfgLineReader& operator=(const CKelCfgLineReader&) = delete;

    // The next line that is not too long, without its line end; false at the end of the file.
    // The view stays valid until the next call.
    bool Next(std::string_view& line);

private:
    CKelRegularFile& m_file;
    // Room for the longest line kept plus the CR of a CR LF line end, and one spare byte.
    char m_buffer[2010];
};
