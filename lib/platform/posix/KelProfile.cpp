#include "KelProfile.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "CKelRegularFile.h"
#include "KelText.h"

namespace {

// A profile drops white space, line-end characters included, on both sides of names and values.
std::string_view Trim(std::string_view text)
{
    return KelTrim(text, KelIsWhite, KelIsWhite);
}

// Names match case-insensitively.
bool SameName(std::string_view name, const char* wanted)
{
    return name.size() == std::strlen(wanted) &&
           ::strncasecmp(name.data(), wanted, name.size()) == 0;
}

std::string_view Unquote(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Reads one line of any length (the file's size limit bounds it); a NUL byte ends the line's
// meaning but not the line.
bool ReadLine(CKelRegularFile& file, std::string& line)
{
    line.clear();
    int c = 0;
    bool any = false;
    bool nul = false;
    while ((c = file.Get()) != CKelRegularFile::End) {
        any = true;
        if (c == '\n')
            break;
        if (c == '\0')
            nul = true;
        if (!nul)
            line.push_back(static_cast<char>(c));
    }
    return any;
}

// The value of `key` in `section`, or false when the section or the key is missing. May throw
// std::bad_alloc.
bool FindValue(CKelRegularFile& file, const char* section, const char* key, std::string& value)
{
    std::string line;
    bool inSection = false;
    bool found = false;
    while (!found && ReadLine(file, line)) {
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        if (trimmed[0] == '[') {
            const size_t close = trimmed.find(']');
            inSection = close != std::string_view::npos &&
                        SameName(Trim(trimmed.substr(1, close - 1)), section);
            continue;
        }
        const size_t equals = trimmed.find('=');
        if (inSection && equals != std::string_view::npos &&
            SameName(Trim(trimmed.substr(0, equals)), key)) {
            value = Unquote(Trim(trimmed.substr(equals + 1)));
            found = true;
        }
    }
    return found;
}

// Copies `text` (null: empty) cut to the buffer, and terminates it.
uint32_t CopyCut(const char* text, char* buffer, uint32_t size)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const size_t copied = length < size - 1 ? length : size - 1;
    if (copied > 0)
        std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

}  // namespace

uint32_t KelGetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                    char* buffer, uint32_t size, const char* fileName,
                                    EKelFileRead* outcome)
{
    CKelRegularFile file;
    EKelFileRead read = EKelFileRead::NotOpened;
    std::string value;
    bool found = false;
    try {
        if (buffer != nullptr && size != 0 && section != nullptr && key != nullptr &&
            file.Open(fileName))
            found = FindValue(file, section, key, value);
        read = file.State();
    } catch (...) {
        // No memory for a line: the file counts as unreadable.
        read = EKelFileRead::Failed;
    }
    if (outcome != nullptr)
        *outcome = read;
    if (buffer == nullptr || size == 0)
        return 0;
    // A match in a line that the size limit cut short is no answer. The value holds no NUL:
    // a line's meaning ends at the first one.
    return CopyCut(found && read == EKelFileRead::Read ? value.c_str() : defaultText, buffer,
                   size);
}

const char* KelStartupIniPath()
{
    return "kel.ini";
}
