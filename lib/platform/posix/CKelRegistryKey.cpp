#include "CKelRegistryKey.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kDefaultFile = "/etc/KelDll/registry.reg";
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TrimLine(const std::string& line)
{
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    size_t begin = 0;
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    return line.substr(begin, end - begin);
}

// A quoted text at `pos` with \\ and \" escapes; false when it is not closed.
bool ReadQuoted(const std::string& line, size_t& pos, std::string& text)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    text.clear();
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < line.size())
            ++pos;
        text.push_back(line[pos]);
    }
    return false;
}

// "dword:" followed by one to eight hexadecimal digits and nothing else.
bool ParseDword(const std::string& data, uint32_t& value)
{
    const std::string prefix = "dword:";
    if (data.size() <= prefix.size() || data.size() > prefix.size() + 8 ||
        Lower(data.substr(0, prefix.size())) != prefix)
        return false;
    value = 0;
    for (size_t i = prefix.size(); i < data.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(data[i]));
        if (!std::isxdigit(c))
            return false;
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return true;
}

}  // namespace

const char* CKelRegistryKey::FilePath()
{
    const char* path = std::getenv("KEL_REGISTRY_FILE");
    return path != nullptr && path[0] != '\0' ? path : kDefaultFile;
}

bool CKelRegistryKey::Open(const char* subKey)
{
    Close();
    if (subKey == nullptr)
        return false;
    std::ifstream file(FilePath(), std::ios::binary);
    if (!file)
        return false;
    const std::string wanted = Lower(std::string(kRoot) + subKey);
    bool inKey = false;
    std::string line;
    while (std::getline(file, line)) {
        line = TrimLine(line);
        if (!line.empty() && line[0] == '[') {
            inKey = line.back() == ']' && Lower(line.substr(1, line.size() - 2)) == wanted;
            m_open = m_open || inKey;
            continue;
        }
        std::string name;
        size_t pos = 0;
        if (!inKey || !ReadQuoted(line, pos, name) || pos >= line.size() || line[pos] != '=')
            continue;
        const std::string data = line.substr(pos + 1);
        Value value;
        size_t textPos = 0;
        if (ParseDword(data, value.dword))
            value.isDword = true;
        else if (ReadQuoted(data, textPos, value.text) && textPos == data.size())
            value.isText = true;
        m_values[Lower(name)] = value;
    }
    if (!m_open)
        m_values.clear();
    return m_open;
}

void CKelRegistryKey::Close()
{
    m_open = false;
    m_values.clear();
}

bool CKelRegistryKey::QueryDword(const char* name, uint32_t& value) const
{
    if (!m_open || name == nullptr)
        return false;
    const auto it = m_values.find(Lower(name));
    if (it == m_values.end() || !it->second.isDword)
        return false;
    value = it->second.dword;
    return true;
}

bool CKelRegistryKey::QueryString(const char* name, char* buffer, uint32_t size) const
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = '\0';
    if (!m_open || name == nullptr)
        return false;
    const auto it = m_values.find(Lower(name));
    if (it == m_values.end() || !it->second.isText || it->second.text.size() >= size)
        return false;
    it->second.text.copy(buffer, it->second.text.size());
    buffer[it->second.text.size()] = '\0';
    return true;
}
