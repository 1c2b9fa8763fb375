#include "CKelRegistryKey.h"

#include <cctype>
#include <exception>
#include <string>

#include "CKelRegularFile.h"
#include "KelSecureEnvironment.h"

namespace {

constexpr const char* kDefaultFile = "/etc/KelDll/registry.reg";
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\";
constexpr const char* kHeaders[] = {"Windows Registry Editor Version 5.00", "REGEDIT4"};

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

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    } else {
        if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

// Little-endian UTF-16 from `begin` on as UTF-8; a lone surrogate becomes U+FFFD and an odd
// last byte is dropped.
std::string Utf16ToUtf8(const std::string& bytes, size_t begin)
{
    std::string out;
    auto unitAt = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    for (size_t at = begin; bytes.size() - at >= 2; at += 2) {
        uint32_t code = unitAt(at);
        const bool high = code >= 0xD800 && code < 0xDC00;
        if (high && bytes.size() - at >= 4 && unitAt(at + 2) >= 0xDC00 && unitAt(at + 2) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00);
            at += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

// The file as 8-bit text: regedit writes version 5 files in UTF-16 with a byte-order mark,
// REGEDIT4 and hand-written files are 8-bit (perhaps with a UTF-8 mark).
// Like the other settings files it is read at library load, so only a regular file is read, and
// only up to the size limit.
EKelFileRead ReadText(const char* path, std::string& text)
{
    CKelRegularFile file;
    if (!file.Open(path))
        return file.State();
    text.clear();
    for (int c = file.Get(); c != CKelRegularFile::End; c = file.Get())
        text.push_back(static_cast<char>(c));
    if (file.State() != EKelFileRead::Read)
        return file.State();
    if (text.compare(0, 2, "\xFF\xFE") == 0)
        text = Utf16ToUtf8(text, 2);
    else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return EKelFileRead::Read;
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
    const char* path = KelGetSecureEnvironment("KEL_REGISTRY_FILE");
    return path != nullptr && path[0] != '\0' ? path : kDefaultFile;
}

bool CKelRegistryKey::Open(const char* subKey)
{
    Close();
    m_fileRead = EKelFileRead::NotOpened;
    if (subKey == nullptr)
        return false;
    try {
        Parse(Lower(std::string(kRoot) + subKey));
    } catch (const std::exception&) {
        // A file too large to hold in memory counts as unreadable.
        m_open = false;
        m_fileRead = EKelFileRead::Failed;
    }
    if (!m_open)
        m_values.clear();
    return m_open;
}

void CKelRegistryKey::Parse(const std::string& wantedKey)
{
    std::string text;
    m_fileRead = ReadText(FilePath(), text);
    if (m_fileRead != EKelFileRead::Read)
        return;
    size_t lineStart = 0;
    bool headerSeen = false;
    bool inKey = false;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = TrimLine(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (!headerSeen) {
            // Anything but a registry file is not read at all.
            if (line != kHeaders[0] && line != kHeaders[1])
                return;
            headerSeen = true;
        } else if (!line.empty() && line[0] == '[') {
            inKey = line.back() == ']' && Lower(line.substr(1, line.size() - 2)) == wantedKey;
            m_open = m_open || inKey;
        } else if (inKey) {
            ParseValue(line);
        }
    }
}

// One "name"=data line; anything else (a continuation of hex data included) is skipped.
void CKelRegistryKey::ParseValue(const std::string& line)
{
    std::string name;
    size_t pos = 0;
    if (!ReadQuoted(line, pos, name) || pos >= line.size() || line[pos] != '=')
        return;
    const std::string data = line.substr(pos + 1);
    Value value;
    size_t textEnd = 0;
    if (ParseDword(data, value.dword))
        value.isDword = true;
    else if (ReadQuoted(data, textEnd, value.text) && textEnd == data.size())
        value.isText = true;
    // A later line for the same name replaces the earlier one, as an import would.
    m_values[Lower(name)] = value;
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
