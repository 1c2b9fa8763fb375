#include "KelProfile.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string Unquote(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Reads one line of any length; a NUL byte ends the line's meaning but not the line.
bool ReadLine(std::FILE* file, std::string& line)
{
    line.clear();
    int c = 0;
    bool any = false;
    bool nul = false;
    while ((c = std::fgetc(file)) != EOF) {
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

// The value of `key` in `section`, or false when the file, the section or the key is missing.
bool FindValue(const char* fileName, const char* section, const char* key, std::string& value)
{
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr)
        return false;
    std::string line;
    bool inSection = false;
    bool found = false;
    while (!found && ReadLine(file, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        if (trimmed[0] == '[') {
            const size_t close = trimmed.find(']');
            inSection = close != std::string::npos &&
                        ::strcasecmp(Trim(trimmed.substr(1, close - 1)).c_str(), section) == 0;
            continue;
        }
        const size_t equals = trimmed.find('=');
        if (inSection && equals != std::string::npos &&
            ::strcasecmp(Trim(trimmed.substr(0, equals)).c_str(), key) == 0) {
            value = Unquote(Trim(trimmed.substr(equals + 1)));
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

}  // namespace

uint32_t KelGetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                    char* buffer, uint32_t size, const char* fileName)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::string value;
    if (section == nullptr || key == nullptr || fileName == nullptr ||
        !FindValue(fileName, section, key, value))
        value = defaultText != nullptr ? defaultText : "";
    const size_t copied = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), copied);
    buffer[copied] = '\0';
    return static_cast<uint32_t>(copied);
}

const char* KelStartupIniPath()
{
    return "kel.ini";
}
